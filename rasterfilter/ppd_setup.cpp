#include "rasterfilter/ppd_setup.h"

#include "common/handles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

void scanFlags(FILE *file, PpdFlags &flags) {
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    if (std::strstr(line, "*cupsFilter:")) break;
    if (std::strstr(line, "*SFPFlag:"))
      flags.sfpDevice = true;
    else if (std::strstr(line, "*monoDevFlag:"))
      flags.monoDevice = true;
  }
}

void addDefaults(CupsOptions &jobOptions, ppd_file_t *ppd) {
  ppdMarkDefaults(ppd);
  for (int g = 0; g < ppd->num_groups; ++g) {
    const ppd_group_t &group = ppd->groups[g];
    for (int o = 0; o < group.num_options; ++o) {
      const ppd_option_t &option = group.options[o];
      if (!jobOptions.get(option.keyword)) jobOptions.add(option.keyword, option.defchoice);
    }
  }
}

}  // namespace

void scanPpdFlags(const char *path, PpdFlags &flags) {
  FileHandle file(std::fopen(path, "r"));
  if (file) scanFlags(file.get(), flags);
}

std::string jobPpdPath(const char *queue, TempFile &copy) {
  // One job, one PPD: the one the scheduler named in the environment, as for every filter.
  if (const char *path = std::getenv("PPD")) return path;
  if (const char *path = cupsGetPPD(queue)) {
    copy.path = path;
    return path;
  }
  return {};
}

PpdHandle openJobPpd(const char *path, CupsOptions &jobOptions, PpdFlags &flags) {
  FileHandle file(std::fopen(path, "r"));
  if (!file) return PpdHandle();
  scanFlags(file.get(), flags);
  std::rewind(file.get());
  PpdHandle ppd(ppdOpen(file.get()));
  if (ppd) addDefaults(jobOptions, ppd.get());
  return ppd;
}

PpdHandle completeOptionsFromPpd(CupsOptions &jobOptions, const char *path) {
  if (!path) return PpdHandle();
  PpdHandle ppd(ppdOpenFile(path));
  if (ppd) addDefaults(jobOptions, ppd.get());
  return ppd;
}
