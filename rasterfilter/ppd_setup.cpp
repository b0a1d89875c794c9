#include "rasterfilter/ppd_setup.h"

#include "common/handles.h"

#include <cstdlib>

namespace {

// Where keyword first stands among the PPD's attributes, which libcups keeps in the file's
// order; past the end when the PPD has none.
int firstPosition(ppd_file_t *ppd, const char *keyword) {
  int first = ppd->num_attrs;
  for (ppd_attr_t *attr = ppdFindAttr(ppd, keyword, nullptr); attr; attr = ppdFindNextAttr(ppd, keyword, nullptr))
    for (int i = 0; i < first; ++i)
      if (ppd->attrs[i] == attr) first = i;
  return first;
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

PpdFlags ppdFlags(ppd_file_t *ppd) {
  if (!ppd) return {};
  // A flag counts only ahead of the filter lines.
  const int filters = firstPosition(ppd, "cupsFilter");
  return {.sfpDevice = firstPosition(ppd, "SFPFlag") < filters,
          .monoDevice = firstPosition(ppd, "monoDevFlag") < filters};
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
  PpdHandle ppd = completeOptionsFromPpd(jobOptions, path);
  flags = ppdFlags(ppd.get());
  return ppd;
}

PpdHandle completeOptionsFromPpd(CupsOptions &jobOptions, const char *path) {
  if (!path) return PpdHandle();
  PpdHandle ppd(ppdOpenFile(path));
  if (ppd) addDefaults(jobOptions, ppd.get());
  return ppd;
}
