#include "rasterfilter/page_setup.h"

#include "rasterfilter/page_header_checks.h"
#include "rasterfilter/paper_table.h"

#include <iterator>

namespace {

// Orientation values beyond the four turns are the producer's business: without rotation the
// printer gets the number as it stands, with rotation there is no turn to map it to.
void writeOrientation(PclOutput &out, bool rotate, const cups_page_header2_t &header) {
  uint32_t orientation = rawHeaderField(header.Orientation);
  if (!rotate) {
    out.printf("\x1b&l%uO", orientation);
    return;
  }
  static const char *const kRotated[] = {"\x1b&l2O", "\x1b&l3O", "\x1b&l0O", "\x1b&l1O"};
  if (orientation < std::size(kRotated)) out.write(kRotated[orientation]);
}

void writePaperSize(PclOutput &out, const cups_page_header2_t &header) {
  bool portrait = rawHeaderField(header.Orientation) == 0;
  if (const char *command = paperSizeCommand(static_cast<int>(header.PageSize[1]),
                                             static_cast<int>(header.PageSize[0]), portrait)) {
    out.write(command);
    return;
  }
  // Unlisted sizes: the raster extent plus half an inch, in inches.
  double resolution = header.HWResolution[0];
  double across = portrait ? header.cupsWidth : header.cupsHeight;
  double down = portrait ? header.cupsHeight : header.cupsWidth;
  out.printf("!R! SCSZ %4.2f, %4.2f, I;EXIT;!R!PSRC100;SPSZ19;STM0;EXIT;",
             (across + resolution * 36 / 72) / resolution, (down + resolution * 36 / 72) / resolution);
}

void writeVerticalStart(PclOutput &out, const std::optional<float> &topMargin) {
  if (topMargin) out.printf("\x1b&a%.0fV", static_cast<double>(*topMargin) * 10);
  else out.write("\x1b&a0V");
}

// Configure Image Data, short form: RGB, direct by pixel, 8 bits for each primary.
void writeColorConfiguration(PclOutput &out) {
  out.write("\x1b*l0R");
  out.write(std::string_view("\x1b*v6W\x00\x03\x00\x08\x08\x08", 11));
  out.write(std::string_view("\x1b*o3W\x06\x04\x00", 8));
  out.write("\x1b*t3J");
}

}  // namespace

int pageCompression(const cups_page_header2_t &header) {
  unsigned method = header.cupsCompression;
  return method <= 3 ? static_cast<int>(method) : 0;
}

void writePageSetup(PclOutput &out, const RasterJob &job, const RasterJobOptions &options,
                    const cups_page_header2_t &header) {
  if (job.pageNumber == 1) {
    if (job.copiesByPjl) out.write("\x1b&l1X");
    else out.printf("\x1b&l%dX", static_cast<int>(header.NumCopies));
  }
  out.write("\x1b&l6D\x1b&k12H");
  writeOrientation(out, options.rotate, header);
  if (!job.duplexOn || job.pageNumber % 2 == 1) writePaperSize(out, header);
  out.write("\x1b&l0E");
  out.write("\x1b&a0L");
  out.printf("\x1b*t%dR", static_cast<int>(header.HWResolution[0]));
  out.printf("\x1b*r%dS", static_cast<int>(header.cupsWidth));
  out.printf("\x1b*r%dT", static_cast<int>(header.cupsHeight));
  out.write("\x1b&a0H");
  writeVerticalStart(out, options.topMargin);
  if (job.colorPlanes > 1) writeColorConfiguration(out);
  out.write("\x1b*r1A");
  if (header.cupsCompression != 0) out.printf("\x1b*b%dM", pageCompression(header));
}

void writePageEnd(PclOutput &out, const RasterJob &job) {
  out.write("\x1b*rC");
  if (job.duplexOn && job.pageNumber % 2 == 1)
    out.write("\x1b&a0G");  // the other side of the sheet, no form feed
  else
    out.write("\f");
}
