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

std::optional<std::string> readRasterOptionFileValue(char *const *argv, std::string_view name) {
  std::optional<std::string> path;
  if (std::strstr(argv[0], "./tavfilter_pcl")) {
    const char *ppd = std::getenv("PPD");
    const char *user = std::getenv("USER");
    if (ppd) std::fprintf(stderr, "PPD: %s\n", escapeForLog(ppd).c_str());
    if (!ppd || !user) return std::nullopt;
    path = optionFilePath(user, queueFromPpdPath(ppd));
  } else {
    path = optionFilePath(argv[2], argv[0]);
  }
  if (!path) return std::nullopt;
  // The path holds the job's user name, which the submitter chose.
  std::fprintf(stderr, "lpoptions file: %s\n", escapeForLog(*path).c_str());
  return lookupOptionFile(*path, name);
}
