#include "common/runtime_library.h"

#include "common/job_host.h"

#include <cstdio>
#include <string>

namespace {

// Warnings go to the host of the job that first needs the library (standard error without one).
void warn(const JobHost *host, const std::string &text) {
  if (host)
    logText(*host, LogLevel::Warning, text);
  else
    std::fprintf(stderr, "WARNING: %s\n", text.c_str());
}

}  // namespace

bool loadRuntimeLibrary(const JobHost *host, const char *soname, const char *loss,
                        const std::function<bool(void *library)> &bind) {
  void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    warn(host, std::string("Unable to load ") + soname + ": " + loss);
    return false;
  }
  if (!bind(library)) {
    warn(host, std::string(soname) + " lacks a needed function: " + loss);
    return false;
  }
  return true;
}
