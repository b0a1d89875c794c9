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

FilterRun::~FilterRun() {
  if (spoolFd >= 0) close(spoolFd);
}

namespace {

const char kUsage[] = "ERROR: tavfilter job-id user title copies options [file]\n";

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

int runJob(FilterRun &run, const TavfilterRequest &request) {
  JobInput input;
  int inputFd = request.inputFd;
  if (!request.inputPath.empty()) {
    if (!openJobInput(request.inputPath.c_str(), input)) return 1;
    inputFd = input.fd;
  }
  run.output.reset(request.outputFd);
  // A printer pipe that stalls must not keep a cancelled job waiting.
  run.output.stopWhen(jobCancelled);

  if (!request.ppdPath.empty()) run.ppd.reset(ppdOpenFile(request.ppdPath.c_str()));
  stopIfCancelled();
  run.jobOptions.parse(run.argv[5]);
  spoolAndScan(run, inputFd);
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

// The arguments as the stages read them by position: queue, job id, user, title, copies,
// options, and the input file when there is one.
void takeArguments(FilterRun &run, const TavfilterRequest &request) {
  run.args = {request.queue, request.jobId, request.user, request.title, request.copies, request.options};
  if (!request.inputPath.empty()) run.args.push_back(request.inputPath);
  for (auto &arg : run.args) run.argPointers.push_back(arg.data());
  run.argPointers.push_back(nullptr);
  run.argc = static_cast<int>(run.args.size());
  run.argv = run.argPointers.data();
}

// The queue's PPD: the copy the scheduler hands out (removed with copy), or, without a
// scheduler (cupsfilter, tests), the file named by $PPD, which is never removed.
std::string queuePpd(const char *queue, TempFile &copy) {
  if (const char *path = cupsGetPPD(queue)) {
    copy.path = path;
    return path;
  }
  const char *path = std::getenv("PPD");
  return path ? path : "";
}

}  // namespace

int runTavfilterJob(const TavfilterRequest &request) {
  try {
    FilterRun run;
    takeArguments(run, request);
    return runJob(run, request);
  } catch (const FatalError &error) {
    std::fputs(error.what(), stderr);
    return error.status;
  }
}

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
  JobInput input;
  if (!openJobInput(argc, argv, input)) return 1;
  TavfilterRequest request{argv[0], argv[1], argv[2], argv[3], argv[4], argv[5]};
  request.inputFd = input.fd;
  request.outputFd = 1;
  TempFile ppdCopy;  // removed once the job is done with it
  request.ppdPath = queuePpd(argv[0], ppdCopy);
  return runTavfilterJob(request);
}
