#include "rasterfilter/raster_option_file.h"

#include "common/escape.h"
#include "common/option_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

OptionFile rasterOptionFile(char *const *argv) {
  if (!runByHand(argv)) return optionFileOf(argv[2], argv[0]);
  const char *ppd = std::getenv("PPD");
  const char *user = std::getenv("USER");
  if (!ppd || !user) return optionFileOf("", "");
  return optionFileOf(user, queueFromPpdPath(ppd));
}

std::optional<std::string> readRasterOptionFileValue(char *const *argv, std::string_view name) {
  if (runByHand(argv))
    if (const char *ppd = std::getenv("PPD")) std::fprintf(stderr, "PPD: %s\n", escapeForLog(ppd).c_str());
  return readRasterOptionFileValue(rasterOptionFile(argv), name);
}

std::optional<std::string> readRasterOptionFileValue(const OptionFile &file, std::string_view name) {
  auto path = optionFilePath(file);
  if (!path) return std::nullopt;
  // The path holds the job's user name, which the submitter chose.
  std::fprintf(stderr, "lpoptions file: %s\n", escapeForLog(*path).c_str());
  return lookupOptionFile(*path, name);
}
