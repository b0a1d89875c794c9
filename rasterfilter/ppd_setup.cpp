#include "rasterfilter/ppd_setup.h"

#include "common/handles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

void scanPpdFlags(const char *path, RasterJob &job) {
  FileHandle file(std::fopen(path, "r"));
  if (!file) return;
  char line[1024];
  while (std::fgets(line, sizeof line, file.get())) {
    if (std::strstr(line, "*cupsFilter:")) break;
    if (std::strstr(line, "*SFPFlag:"))
      job.sfpDevice = true;
    else if (std::strstr(line, "*monoDevFlag:"))
      job.monoDevice = true;
  }
}

void readPpdFlags(RasterRun &run) {
  if (const char *copy = cupsGetPPD(run.argv[0])) {
    TempFile owned;  // the scheduler's copy is ours to remove
    owned.path = copy;
    scanPpdFlags(copy, run.job);
  } else if (const char *path = std::getenv("PPD")) {
    scanPpdFlags(path, run.job);
  }
}

void completeOptionsFromPpd(RasterRun &run) {
  const char *path = std::getenv("PPD");
  if (!path) return;
  run.ppd.reset(ppdOpenFile(path));
  ppd_file_t *ppd = run.ppd.get();
  if (!ppd) return;
  ppdMarkDefaults(ppd);
  for (int g = 0; g < ppd->num_groups; ++g) {
    const ppd_group_t &group = ppd->groups[g];
    for (int o = 0; o < group.num_options; ++o) {
      const ppd_option_t &option = group.options[o];
      if (!run.jobOptions.get(option.keyword)) run.jobOptions.add(option.keyword, option.defchoice);
    }
  }
}
