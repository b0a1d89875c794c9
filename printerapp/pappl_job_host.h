// The filters' host for one PAPPL job: their status lines go to the job's log (errors and
// warnings at their level, the rest at debug), cancelling is papplJobIsCanceled, the output
// goes straight to the device, and the option root, credential settings and temporary
// directory are the application's. The last error (else warning) explains a failed job.
#pragma once

#include "common/job_host.h"

#include <pappl/pappl.h>

#include <memory>
#include <string>

class PapplJobHost {
 public:
  // device may be null for a caller that sends the output itself.
  PapplJobHost(pappl_job_t *job, pappl_device_t *device);
  const JobHost &host() const { return host_; }
  // The last "ERROR" line's text, else the last "WARNING" line's; empty when there was none.
  std::string reason() const;

 private:
  struct Reasons {
    std::string error, warning;
  };
  std::shared_ptr<Reasons> reasons_ = std::make_shared<Reasons>();
  JobHost host_;
};
