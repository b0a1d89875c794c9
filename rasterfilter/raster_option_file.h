// tavfilter_pcl's reading of the printer option file: whole values, a log line per lookup,
// and the user and queue of a run started by hand.
#pragma once

#include "common/option_file.h"

#include <optional>
#include <string>
#include <string_view>

// Queue name from a PPD path: the last path component up to its first ".", at most 255 bytes.
std::string queueFromPpdPath(std::string_view path);

// The option file of user argv[2] for queue argv[0]. When argv[0] contains "./tavfilter_pcl"
// (run by hand), the user is $USER and the queue comes from $PPD; without either, a file with
// no user, in which every lookup finds nothing.
OptionFile rasterOptionFile(char *const *argv);

// The whole VALUE of name in file. Writes "lpoptions file: PATH" to standard error on every
// lookup.
std::optional<std::string> readRasterOptionFileValue(const OptionFile &file, std::string_view name);

// The same in rasterOptionFile(argv); a run by hand also writes "PPD: PATH" on every lookup.
std::optional<std::string> readRasterOptionFileValue(char *const *argv, std::string_view name);
