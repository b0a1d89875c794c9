#include "printerapp/ppd_page_header.h"

#include "common/handles.h"

namespace {

PpdHandle markedPpd(const std::string &ppdPath, const FilterOptions &options, CupsOptions &list) {
  PpdHandle ppd(ppdOpenFile(ppdPath.c_str()));
  if (!ppd) return ppd;
  for (const auto &[name, value] : options) list.add(name.c_str(), value.c_str());
  ppdMarkDefaults(ppd.get());
  cupsMarkOptions(ppd.get(), list.count, list.options);
  return ppd;
}

}  // namespace

bool ppdPageHeader(const std::string &ppdPath, const FilterOptions &options, cups_page_header2_t &header) {
  CupsOptions list;
  PpdHandle ppd = markedPpd(ppdPath, options, list);
  if (!ppd) return false;
  header = cups_page_header2_t{};
  return cupsRasterInterpretPPD(&header, ppd.get(), list.count, list.options, nullptr) == 0;
}
