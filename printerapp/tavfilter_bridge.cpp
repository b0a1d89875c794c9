/*
 * Prints a job's prepared PostScript file by calling runTavfilterJob in-process. It fills the
 * request from the first six filter arguments and the model's PPD, with a PapplJobHost over the
 * job and device serving as the filter's host. A cancelled job counts as done; a failure sets the
 * job's message and returns false.
 */
#include "printerapp/tavfilter_bridge.h"

#include "printerapp/models.h"
#include "printerapp/pappl_job_host.h"
#include "psfilter/tavfilter.h"

bool deliverThroughTavfilter(pappl_job_t *job, pappl_device_t *device, FilterArguments args, const char *documentPath) {
  const ModelCapabilities *caps = modelCapabilities(jobModel(job));
  PapplJobHost host(job, device);
  TavfilterRequest request;
  request.queue = args.values[0];
  request.jobId = args.values[1];
  request.user = args.values[2];
  request.title = args.values[3];
  request.copies = args.values[4];
  request.options = args.values[5];
  request.inputPath = documentPath;
  // With no capabilities for the job's model, the PPD path is empty.
  request.ppdPath = caps ? caps->ppdPath : "";
  request.host = host.host();

  int status = runTavfilterJob(request);
  // The device is flushed before the outcome is judged, so output already produced is pushed out
  // whether the job succeeded, failed or was cancelled.
  papplDeviceFlush(device);
  if (papplJobIsCanceled(job)) return true;
  if (status != 0) {
    // A refused job ends aborted with the filter's reason where the user looks.
    std::string reason = host.reason();
    papplJobSetMessage(job, "%s", reason.empty() ? "The job could not be printed." : reason.c_str());
    return false;
  }
  return true;
}
