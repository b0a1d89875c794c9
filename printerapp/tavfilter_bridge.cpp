#include "printerapp/tavfilter_bridge.h"

#include "printerapp/filter_messages.h"
#include "printerapp/models.h"
#include "psfilter/tavfilter.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

bool copyToDevice(int fd, pappl_device_t *device) {
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    if (papplDeviceWrite(device, buffer, static_cast<size_t>(n)) < 0) return false;
  papplDeviceFlush(device);
  return n == 0;
}

}  // namespace

bool deliverThroughTavfilter(pappl_job_t *job, pappl_device_t *device, FilterArguments args, const char *documentPath) {
  const ModelCapabilities *caps = modelCapabilities(jobModel(job));
  std::string outputPath = std::string(papplGetTempDir()) + "/tavolen-app-job-XXXXXX";
  int output = mkstemp(outputPath.data());
  if (output < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create a scratch file for the printer job.");
    return false;
  }
  unlink(outputPath.c_str());

  TavfilterRequest request;
  request.queue = args.values[0];
  request.jobId = args.values[1];
  request.user = args.values[2];
  request.title = args.values[3];
  request.copies = args.values[4];
  request.options = args.values[5];
  request.inputPath = documentPath;
  request.outputFd = output;
  request.ppdPath = caps ? caps->ppdPath : "";

  int status;
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(filterLock());
    CancelWatch cancel(job);
    CaughtStatusLines caught;
    status = runTavfilterJob(request);
    lines = caught.release();
  }
  std::string reason = reportStatusLines(job, lines);
  if (papplJobIsCanceled(job)) {
    close(output);
    return true;
  }
  if (status != 0) {
    // A refused job ends aborted with the filter's reason where the user looks.
    papplJobSetMessage(job, "%s", reason.empty() ? "The job could not be printed." : reason.c_str());
    close(output);
    return false;
  }
  bool sent = copyToDevice(output, device);
  close(output);
  if (!sent) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the job to the printer.");
  return sent;
}
