/*
 * Finds and reads the printer option file for a tavfilter_pcl job. rasterOptionFile picks the user
 * and queue from the scheduler's arguments, or from $USER and $PPD when the filter is run by hand.
 * Each lookup goes through readRasterOptionFileValue, which logs the path and answers from the
 * snapshot when snapshotOptionFile has taken one.
 */
#include "rasterfilter/raster_option_file.h"

#include "common/escape.h"
#include "common/option_file.h"

#include <cstdio>
#include <cstring>

// Each "/" starts the name again and the first "." ends it, so "/etc/cups/ppd/Office.ppd" gives
// "Office". Bytes beyond 255 are dropped.
std::string queueFromPpdPath(std::string_view path) {
  std::string name;
  for (char c : path) {
    if (c == '.') break;
    if (c == '/') {
      name.clear();
    } else if (name.size() < 255) {
      name += c;
    }
  }
  return name;
}

namespace {

// A run by hand: started by its path from a shell, not by the scheduler.
bool runByHand(char *const *argv) { return std::strstr(argv[0], "./tavfilter_pcl") != nullptr; }

}  // namespace

RasterOptionFile rasterOptionFile(char *const *argv, const std::string &root, const char *userVariable,
                                  const char *ppdVariable) {
  RasterOptionFile result;
  // Under the scheduler, argv[0] is the queue name and argv[2] the user, so the environment
  // variables are ignored.
  if (!runByHand(argv)) {
    result.file = {argv[2], argv[0], root};
    return result;
  }
  // $PPD is kept for logging even when $USER is missing and the file falls back to having no user.
  if (ppdVariable) result.handRunPpd = ppdVariable;
  if (!ppdVariable || !userVariable) result.file = {"", "", root};
  else result.file = {userVariable, queueFromPpdPath(ppdVariable), root};
  return result;
}

std::optional<std::string> readRasterOptionFileValue(const RasterOptionFile &file, std::string_view name,
                                                     const JobHost &host) {
  if (file.handRunPpd) logLine(host, LogLevel::Debug, "PPD: %s", escapeForLog(*file.handRunPpd).c_str());
  return readRasterOptionFileValue(file.file, name, host);
}

std::optional<std::string> readRasterOptionFileValue(const OptionFile &file, std::string_view name,
                                                     const JobHost &host) {
  // A file with no path answers nothing and logs nothing.
  auto path = optionFilePath(file);
  if (!path) return std::nullopt;
  // The path holds the job's user name, which the submitter chose.
  logLine(host, LogLevel::Debug, "lpoptions file: %s", escapeForLog(*path).c_str());
  if (file.snapshot) return snapshotValue(file, name);
  return lookupOptionFile(file, *path, name);
}

OptionFile snapshotOptionFile(OptionFile file, const JobHost &host) {
  takeOptionFileSnapshot(file, host);
  return file;
}
