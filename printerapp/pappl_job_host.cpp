/*
 * Connects a JobHost's callbacks to one PAPPL job. Each status line goes to the job's log, and
 * error and warning lines are also kept in a shared Reasons record that reason() reads after the
 * job. The log lambda holds its own shared_ptr to that record, so the record stays alive as long
 * as any copy of the host does.
 */
#include "printerapp/pappl_job_host.h"

#include "common/settings_paths.h"

PapplJobHost::PapplJobHost(pappl_job_t *job, pappl_device_t *device) {
  std::shared_ptr<Reasons> reasons = reasons_;
  // Info and Page lines go to the log at debug level with a prefix, and empty debug lines are
  // dropped.
  host_.log = [job, reasons](LogLevel level, std::string_view text) {
    std::string line(text);
    switch (level) {
      case LogLevel::Error:
        reasons->error = line;
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", line.c_str());
        break;
      case LogLevel::Warning:
        reasons->warning = line;
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", line.c_str());
        break;
      case LogLevel::Info:
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "INFO: %s", line.c_str());
        break;
      case LogLevel::Page:
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "PAGE: %s", line.c_str());
        break;
      case LogLevel::Debug:
        if (!line.empty()) papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", line.c_str());
        break;
    }
  };
  host_.cancelled = [job] { return papplJobIsCanceled(job); };
  if (device)
    host_.output = [device](std::string_view bytes) {
      // A short write counts as a failed write.
      return papplDeviceWrite(device, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
  host_.optionRoot = optionFileRoot();
  host_.credentialsPath = credentialSettingsPath();
  const char *tmp = papplGetTempDir();
  host_.tempDir = tmp ? tmp : "/tmp";
}

std::string PapplJobHost::reason() const { return reasons_->error.empty() ? reasons_->warning : reasons_->error; }
