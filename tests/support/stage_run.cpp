/*
 * Builds a FilterRun the way the filter's stages see it: the job arguments, environment entries
 * for the option root and credentials, the parsed options and settings, the spool text as an open
 * file, and a fresh output file in the scratch directory. Written output may sit in the cursor's
 * buffer, which is why output() and the destructor flush first.
 */
#include "support/stage_run.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

StageRun::StageRun(const std::string &spool, const std::string &options, const std::string &user) {
  run.job.args = {"Office", "42", user, "Quarterly report", "1", options};
  setenv("TAVOLEN_OPTION_ROOT", dir.file("opts").c_str(), 1);
  setenv("TAVOLEN_CREDENTIALS", (std::string(TAV_SOURCE_DIR) + "/config/credentials.conf").c_str(), 1);
  run.job.host = cupsProgramHost();
  run.job.optionFile = optionFileOf(user, run.job.args.queue);

  run.job.jobOptions.parse(options.c_str());
  // readJobOptions takes the jobOptions parsed on the line above, so the parse must come first.
  readJobOptions(run.job.settings, run.job.jobOptions, run.job.args);

  std::string spoolPath = dir.write("spool", spool);
  run.cursor.spoolFd = FileDescriptor(open(spoolPath.c_str(), O_RDONLY | O_CLOEXEC));
  run.cursor.spool.reset(run.cursor.spoolFd.fd);
  outPath_ = dir.file("out");
  outFd_ = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  run.cursor.output.reset(outFd_);
}

StageRun::~StageRun() {
  run.cursor.output.flush();
  if (outFd_ >= 0) close(outFd_);
}

void StageRun::optionFile(const std::string &content) {
  dir.write("opts/" + run.job.args.user + "/" + run.job.args.queue + ".cfg", content);
}

void StageRun::usePpd(const std::string &path) { run.job.ppd.reset(ppdOpenFile(path.c_str())); }

void StageRun::seekLine(const std::string &prefix) {
  // Lines before the match are consumed and the match is left in cursor.line. If no line matches,
  // the spool is read to its end.
  while (run.cursor.next() && !run.cursor.line.starts_with(prefix)) {
  }
}

std::string StageRun::output() {
  run.cursor.output.flush();
  return readFile(outPath_);
}
