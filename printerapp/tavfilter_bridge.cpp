#include "printerapp/tavfilter_bridge.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace {
std::mutex filterLock;
}

bool deliverThroughTavfilter(pappl_job_t *job, pappl_device_t *device, FilterArguments args, const char *documentPath) {
  std::lock_guard<std::mutex> guard(filterLock);
  (void)args;
  std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(documentPath, "rb"), std::fclose);
  if (!in) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
    if (papplDeviceWrite(device, buffer, n) < 0) return false;
  papplDeviceFlush(device);
  (void)job;
  return true;
}
