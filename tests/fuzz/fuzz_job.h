// Shared set-up for fuzzing a whole filter in-process: the job goes through a file, as argument 6,
// and the printer-ready output goes nowhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// Sends standard output to /dev/null, gives the run a private TMPDIR (removed at exit), no
// scheduler or queue PPDs, the given PPD and no option files; returns the path the job is
// written to.
inline std::string prepareFuzzJob(const char *ppd, const char *jobFile) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  static char dir[] = "/tmp/tav-fuzz-XXXXXX";
  mkdtemp(dir);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  setenv("TMPDIR", dir, 1);
  setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  // With a local server libcups reads SERVERROOT/ppd/QUEUE.ppd itself: no machine queue's PPD.
  setenv("CUPS_SERVERROOT", "/nonexistent", 1);
  setenv("PPD", ppd, 1);
  setenv("TAVOLEN_OPTION_ROOT", "/nonexistent", 1);
  setenv("TAVOLEN_CREDENTIALS", "/nonexistent/credentials.conf", 1);
  return std::string(dir) + "/" + jobFile;
}

// Writes the job (the input less its first byte) to jobPath and runs the filter as CUPS would;
// any status but 0 or 1 is a finding.
template <typename Filter>
int runFuzzJob(Filter filter, const std::string &jobPath, const uint8_t *data, size_t size,
               std::vector<std::string> args) {
  if (FILE *f = std::fopen(jobPath.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  args.push_back(jobPath);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = filter(static_cast<int>(args.size()), argv.data());
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
