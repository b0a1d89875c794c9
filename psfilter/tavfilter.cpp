#include "psfilter/tavfilter.h"

#include "common/fatal.h"
#include "common/job_input.h"
#include "common/policy_login.h"
#include "common/policy_settings.h"
#include "psfilter/document_tail.h"
#include "psfilter/filter_run.h"
#include "psfilter/pjl_header.h"
#include "psfilter/policy_enforce_ps.h"
#include "psfilter/prolog_rewrite.h"
#include "psfilter/setup_rewrite.h"
#include "psfilter/spool_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FilterRun::~FilterRun() = default;

namespace {

const char kUsage[] = "ERROR: tavfilter job-id user title copies options [file]\n";

// The queue's PPD: the copy the scheduler hands out, or, without a scheduler (cupsfilter,
// tests), the file named by $PPD, which is never removed.
void openPpd(FilterRun &run) {
  if (const char *copy = cupsGetPPD(run.argv[0])) {
    run.ppdCopy.path = copy;
    run.ppd.reset(ppdOpenFile(copy));
  } else if (const char *path = std::getenv("PPD")) {
    run.ppd.reset(ppdOpenFile(path));
  }
}

// Settings from the job options, the printer option file and the document; then the PPD marks.
void settleJob(FilterRun &run) {
  readJobOptions(run.settings, run.jobOptions, run.argv);
  applyUserOptionFile(run.ppd.get(), run.settings, run.argv);
  run.settings.info().pageCount = run.docPageCount;
  run.settings.info().firstPageLabel = run.docFirstPageLabel;
  run.settings.nup = 1;
  run.markOptions.parse(run.argv[5]);
  if (run.ppd) {
    ppdMarkDefaults(run.ppd.get());
    cupsMarkOptions(run.ppd.get(), run.markOptions.count, run.markOptions.options);
  }
}

// The print-policy check: false when the server's policy refuses the job (the user has been told
// why, where the policy asks for that).
bool policyAllows(FilterRun &run) {
  run.policy = readPolicySettings(run.argv);
  if (!run.policy.enabled) return true;
  run.reply = policyLogin(run.policy);
  return enforcePolicy(run.settings, run.reply, run.policy, run.ppd.get());
}

int runJob(FilterRun &run) {
  JobInput input;
  if (!openJobInput(run.argc, run.argv, input)) return 1;
  // A printer pipe that stalls must not keep a cancelled job waiting.
  run.output.stopWhen(jobCancelled);

  openPpd(run);
  stopIfCancelled();
  run.jobOptions.parse(run.argv[5]);
  spoolAndScan(run, input.fd);
  settleJob(run);
  settlePrivatePrint(run);
  // A refused job writes nothing; the temporary files go with the run.
  if (!policyAllows(run)) return 1;

  writeHeaderStart(run);
  runHeaderPass(run);
  rewriteProlog(run);
  rewriteSetup(run);
  finishDocument(run);
  endJob(run);
  reportPages(run);
  return 0;
}

}  // namespace

int runTavfilter(int argc, char **argv) {
  setbuf(stderr, nullptr);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("Tavfilter 10\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  if (argc != 6 && argc != 7) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    FilterRun run;
    run.argc = argc;
    run.argv = argv;
    return runJob(run);
  } catch (const FatalError &error) {
    std::fputs(error.what(), stderr);
    return error.status;
  }
}
