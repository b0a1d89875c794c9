/*
 * Uses libcups to build the page header a PPD gives a job's options, then measures that PPD's
 * imageable area in the pixels of another page. ppdPageHeader opens the PPD, marks the PPD
 * defaults and then the job's options over them, and has cupsRasterInterpretPPD fill a zeroed
 * header. printableArea scales the PPD header's cupsImagingBBox to the rendered page's resolution
 * and keeps the result inside that page.
 */
#include "printerapp/ppd_page_header.h"

#include "common/handles.h"

#include <algorithm>
#include <cmath>

namespace {

PpdHandle markedPpd(const std::string &ppdPath, const FilterOptions &options, CupsOptions &list) {
  PpdHandle ppd(ppdOpenFile(ppdPath.c_str()));
  if (!ppd) return ppd;
  for (const auto &[name, value] : options) list.add(name.c_str(), value.c_str());
  // Defaults are marked first, so any option the job leaves out keeps the PPD's default choice.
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

PrintableArea printableArea(const cups_page_header2_t &ppd, const cups_page_header2_t &page) {
  // Points are 1/72 inch, so 36 points at 600 dpi gives 300 pixels. A negative point value counts
  // as zero.
  auto pixels = [](float points, unsigned dpi) { return static_cast<unsigned>(std::lround(std::max(points, 0.0f) * dpi / 72.0)); };
  const float *box = ppd.cupsImagingBBox;
  const unsigned xdpi = page.HWResolution[0], ydpi = page.HWResolution[1];
  PrintableArea area;
  area.left = std::min(pixels(box[0], xdpi), page.cupsWidth);
  // The box's y values are measured up from the bottom edge, so the top margin is the page height
  // minus box[3].
  area.top = std::min(pixels(ppd.cupsPageSize[1] - box[3], ydpi), page.cupsHeight);
  // At the PPD's own resolution the size is the one cupsRasterInterpretPPD gives the CUPS filter.
  bool sameResolution = ppd.HWResolution[0] == xdpi && ppd.HWResolution[1] == ydpi;
  unsigned width = sameResolution ? ppd.cupsWidth : pixels(box[2] - box[0], xdpi);
  unsigned height = sameResolution ? ppd.cupsHeight : pixels(box[3] - box[1], ydpi);
  // Width and height are cut to what is left of the page after the left and top margins.
  area.width = std::min(width, page.cupsWidth - area.left);
  area.height = std::min(height, page.cupsHeight - area.top);
  return area;
}
