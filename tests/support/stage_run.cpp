#include "support/stage_run.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

StageRun::StageRun(const std::string &spool, const std::string &options, const std::string &user) {
  run.args = {"Office", "42", user, "Quarterly report", "1", options};
  setenv("TAVOLEN_OPTION_ROOT", dir.file("opts").c_str(), 1);
  setenv("TAVOLEN_CREDENTIALS", (std::string(TAV_SOURCE_DIR) + "/config/credentials.conf").c_str(), 1);
  run.optionFile = optionFileOf(user, run.args.queue);

  run.jobOptions.parse(options.c_str());
  readJobOptions(run.settings, run.jobOptions, run.args);
  run.settings.nup = 1;

  std::string spoolPath = dir.write("spool", spool);
  run.spoolFd = open(spoolPath.c_str(), O_RDONLY | O_CLOEXEC);
  run.spool.reset(run.spoolFd);
  outPath_ = dir.file("out");
  outFd_ = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  run.output.reset(outFd_);
}

StageRun::~StageRun() {
  run.output.flush();
  if (outFd_ >= 0) close(outFd_);
}

void StageRun::optionFile(const std::string &content) {
  dir.write("opts/" + run.args.user + "/" + run.args.queue + ".cfg", content);
}

void StageRun::usePpd(const std::string &path) { run.ppd.reset(ppdOpenFile(path.c_str())); }

void StageRun::seekLine(const std::string &prefix) {
  while (run.nextLine() && !run.lineText.starts_with(prefix)) {
  }
}

std::string StageRun::output() {
  run.output.flush();
  return readFile(outPath_);
}
