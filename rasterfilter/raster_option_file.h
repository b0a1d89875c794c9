// tavfilter_pcl's reading of the printer option file: whole values, a log line per lookup,
// and the user and queue of a run started by hand.
#pragma once

#include "common/job_host.h"
#include "common/option_file.h"

#include <optional>
#include <string>
#include <string_view>

// Queue name from a PPD path: the last path component up to its first ".", at most 255 bytes.
std::string queueFromPpdPath(std::string_view path);

// The option file one tavfilter_pcl job reads, settled once by its entry.
struct RasterOptionFile {
  OptionFile file;
  // A run by hand names its queue by $PPD, which each lookup logs ("PPD: PATH").
  std::optional<std::string> handRunPpd;
};

// The option file of user argv[2] for queue argv[0] under root. When argv[0] contains
// "./tavfilter_pcl" (run by hand), the user is userVariable and the queue comes from ppdVariable
// ($USER and $PPD); without either, a file with no user, in which every lookup finds nothing.
RasterOptionFile rasterOptionFile(char *const *argv, const std::string &root, const char *userVariable,
                                  const char *ppdVariable);

// file with its snapshot taken (takeOptionFileSnapshot): every lookup of one job answers from
// that one reading, however the file changes meanwhile. Throws FatalError as the snapshot does.
OptionFile snapshotOptionFile(OptionFile file, const JobHost &host);

// The whole VALUE of name in file (from its snapshot when it has one). Logs "lpoptions file: PATH" to the host on every lookup.
std::optional<std::string> readRasterOptionFileValue(const OptionFile &file, std::string_view name,
                                                     const JobHost &host);
std::optional<std::string> readRasterOptionFileValue(const RasterOptionFile &file, std::string_view name,
                                                     const JobHost &host);
