#include "rasterfilter/ppd_setup.h"

#include "common/handles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

void scanPpdFlags(const char *path, PpdFlags &flags) {
  FileHandle file(std::fopen(path, "r"));
  if (!file) return;
  char line[1024];
  while (std::fgets(line, sizeof line, file.get())) {
    if (std::strstr(line, "*cupsFilter:")) break;
    if (std::strstr(line, "*SFPFlag:"))
      flags.sfpDevice = true;
    else if (std::strstr(line, "*monoDevFlag:"))
      flags.monoDevice = true;
  }
}

PpdFlags readPpdFlags(const char *queue, const char *ppdPath) {
  PpdFlags flags;
  if (const char *copy = cupsGetPPD(queue)) {
    TempFile owned;  // the scheduler's copy is ours to remove
    owned.path = copy;
    scanPpdFlags(copy, flags);
  } else if (ppdPath) {
    scanPpdFlags(ppdPath, flags);
  }
  return flags;
}

PpdHandle completeOptionsFromPpd(CupsOptions &jobOptions, const char *path) {
  if (!path) return PpdHandle();
  PpdHandle ppd(ppdOpenFile(path));
  if (!ppd) return ppd;
  ppdMarkDefaults(ppd.get());
  for (int g = 0; g < ppd->num_groups; ++g) {
    const ppd_group_t &group = ppd->groups[g];
    for (int o = 0; o < group.num_options; ++o) {
      const ppd_option_t &option = group.options[o];
      if (!jobOptions.get(option.keyword)) jobOptions.add(option.keyword, option.defchoice);
    }
  }
  return ppd;
}
