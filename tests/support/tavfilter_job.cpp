/*
 * Turns the job's fields into a ProgramRun for a built program. It uses fixed CUPS-style
 * arguments, an environment that points into the scratch directory, and the test's own env entries
 * on top, which override any default with the same name.
 */
#include "support/tavfilter_job.h"

#include <filesystem>

ProgramResult TavfilterJob::run(const std::string &program) { return runProgram(programRun(program)); }

ProgramRun TavfilterJob::programRun(const std::string &program) {
  // TMPDIR has to name a directory that exists before the program starts.
  std::filesystem::create_directories(dir.file("tmp"));
  ProgramRun r;
  r.path = builtProgram(program);
  r.args = {queue, jobId, user, title, copies, options};
  if (!inputFile.empty()) r.args.push_back(inputFile);
  r.input = input;
  r.env = {{"TMPDIR", dir.file("tmp")},
           {"CUPS_SERVER", dir.file("no-scheduler.sock")},
           {"TAVOLEN_OPTION_ROOT", dir.file("opts")},
           {"TAVOLEN_CREDENTIALS", std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"}};
  if (!ppd.empty()) r.env["PPD"] = ppd;
  else r.unsetEnv.push_back("PPD");
  for (const auto &[k, v] : env) r.env[k] = v;
  return r;
}

std::vector<std::string> TavfilterJob::leftovers() const { return filesWithPrefix(dir.file("tmp"), ""); }

std::string documentPart(const std::string &out) {
  size_t at = out.find("%!PS-Adobe");
  return at == std::string::npos ? std::string() : out.substr(at);
}

// With no "%!PS-Adobe", find gives npos and the whole output counts as header.
std::string headerPart(const std::string &out) { return out.substr(0, out.find("%!PS-Adobe")); }
