/*
 * Turns a PclFilterJob into a ProgramRun for the built tavfilter_pcl, with its six arguments, its
 * standard input and an environment rooted in the scratch directory.
 */
#include "support/pcl_filter_job.h"

ProgramRun PclFilterJob::command() const {
  ProgramRun r;
  r.path = builtProgram("tavfilter_pcl");
  r.args = {queue, jobId, user, title, copies, options};
  if (!inputFile.empty()) r.args.push_back(inputFile);
  r.input = input;
  r.env = {{"CUPS_SERVER", dir.file("no-scheduler.sock")},
           {"TAVOLEN_OPTION_ROOT", dir.file("opts")},
           {"TAVOLEN_CREDENTIALS", std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"},
           {"TZ", "UTC"}};
  if (!ppd.empty()) r.env["PPD"] = ppd;
  else r.unsetEnv.push_back("PPD");
  // Entries in env are applied last, so they override these defaults.
  for (const auto &[k, v] : env) r.env[k] = v;
  return r;
}
