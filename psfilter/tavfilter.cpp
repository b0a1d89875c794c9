#include "psfilter/tavfilter.h"

#include "common/fatal.h"
#include "common/job_host.h"
#include "common/job_input.h"
#include "common/policy_login.h"
#include "common/policy_settings.h"
#include "psfilter/color_adjust.h"
#include "psfilter/document_tail.h"
#include "psfilter/filter_run.h"
#include "psfilter/pjl_header.h"
#include "psfilter/policy_enforce_ps.h"
#include "psfilter/prolog_rewrite.h"
#include "psfilter/private_print_code.h"
#include "psfilter/setup_rewrite.h"
#include "psfilter/spool_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] = "ERROR: tavfilter job-id user title copies options [file]\n";

// Settings from the job options, the printer option file and the document; then the PPD marks.
void settleJob(FilterJobState &job) {
  readJobOptions(job.settings, job.jobOptions, job.args);
  applyUserOptionFile(job.settings, job.args.options, job.optionFile);
  job.settings.info.pageCount = job.document.pageCount;
  job.settings.info.firstPageLabel = job.document.firstPageLabel;
  job.markOptions.parse(job.args.options.c_str());
  if (job.ppd) {
    ppdMarkDefaults(job.ppd.get());
    cupsMarkOptions(job.ppd.get(), job.markOptions.count, job.markOptions.options);
  }
}

// The print-policy check: false when the server's policy refuses the job (the user has been told
// why, where the policy asks for that).
bool policyAllows(FilterJobState &job) {
  job.policy = readPolicySettings(job.optionFile, job.host);
  if (!job.policy.enabled) return true;
  job.reply = policyLogin(job.policy, job.host);
  return enforcePolicy(job.settings, job.reply, job.policy, job.ppd.get(), job.host);
}

int runJob(FilterRun &run, const TavfilterRequest &request) {
  FilterJobState &job = run.job;
  SpoolCursor &cursor = run.cursor;
  JobInput input;
  int inputFd = request.inputFd;
  if (!request.inputPath.empty()) {
    if (!openJobInput(request.inputPath.c_str(), input, job.host)) return 1;
    inputFd = input.fd;
  }
  if (job.host.output)
    cursor.output.reset(job.host.output);
  else
    cursor.output.reset(request.outputFd);
  // A printer pipe that stalls must not keep a cancelled job waiting.
  cursor.output.stopWhen([&job] { return jobCancelled(job.host); });

  if (!request.ppdPath.empty()) job.ppd.reset(ppdOpenFile(request.ppdPath.c_str()));
  stopIfCancelled(job.host);
  job.jobOptions.parse(job.args.options.c_str());
  spoolAndScan(inputFd, cursor, job.jobOptions, job.document);
  settleJob(job);
  takePrivatePrintCode(job);
  // A refused job writes nothing; the temporary files go with the run.
  if (!policyAllows(job)) return 1;

  job.pageSetupText = buildGammaCorrection(job.settings, job.jobOptions);
  writeHeaderStart(job, cursor.output);
  runHeaderPass(cursor, job);
  rewriteProlog(cursor, job.settings);
  rewriteSetup(cursor, job);
  finishDocument(cursor, job);
  endJob(cursor.output);
  reportPages(job.document, job.host);
  return 0;
}

// The job's names, and the option file they lead to.
void takeArguments(FilterJobState &job, const TavfilterRequest &request) {
  job.args = {request.queue, request.jobId, request.user, request.title, request.copies, request.options};
  job.optionFile = {request.user, request.queue, job.host.optionRoot};
}

// The queue's PPD: the file named by $PPD, as the scheduler sets it for every filter (never
// removed); without it (a run by hand), the copy the scheduler hands out (removed with copy).
std::string queuePpd(const char *queue, TempFile &copy) {
  if (const char *path = std::getenv("PPD"); path && *path) return path;
  if (const char *path = cupsGetPPD(queue)) {
    copy.path = path;
    return path;
  }
  return "";
}

}  // namespace

int runTavfilterJob(const TavfilterRequest &request) {
  try {
    FilterRun run;
    run.job.host = request.host;
    takeArguments(run.job, request);
    // One reading of the option file decides the whole job (private print, its code, policy).
    takeOptionFileSnapshot(run.job.optionFile, run.job.host);
    return runJob(run, request);
  } catch (const FatalError &error) {
    logStatusText(request.host, error.what());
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
  JobHost host = cupsProgramHost();
  JobInput input;
  if (!openJobInput(argc, argv, input, host)) return 1;
  TavfilterRequest request{argv[0], argv[1], argv[2], argv[3], argv[4], argv[5]};
  request.inputFd = input.fd;
  request.outputFd = 1;
  TempFile ppdCopy;  // removed once the job is done with it
  request.ppdPath = queuePpd(argv[0], ppdCopy);
  request.host = std::move(host);
  return runTavfilterJob(request);
}
