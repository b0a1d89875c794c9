/*
 * Turns CUPS raster pages into PCL through one RasterEncoder. startRasterPage checks the header
 * and writes the job header (first page only) and the page set-up, then preparePage sizes the
 * buffers. writeRasterRow fills the input buffer and convertRow sends each row, and endRasterPage
 * ends and flushes the page. page.open and rowNumber make rows outside a page be ignored.
 */
#include "rasterfilter/raster_encoder.h"

#include "rasterfilter/job_header.h"
#include "rasterfilter/page_header_checks.h"
#include "rasterfilter/page_setup.h"

#include <algorithm>
#include <utility>

namespace {

// The page's buffers, the halftoner's error rows and, for 8-bit grey at the resolutions it is
// made for, the tone table.
void preparePage(RasterEncoder &encoder, const cups_page_header2_t &header) {
  RasterPage &page = encoder.page;
  // Starting from a fresh page means that buffers, the row number and the blank-row count never
  // carry over from the previous page.
  page = RasterPage{};
  page.open = true;
  page.header = header;
  unsigned bits = header.cupsBitsPerColor;
  // Only 1-bit rows and 8-bit rows stay in one plane. A depth of 2, for example, is split into
  // planes.
  page.splitPlanes = bits != 1 && bits != 8;
  // This is the byte count of a 1-bit row: a width of 4961 pixels gives (4961 + 7) / 8 = 621.
  page.planeBytes = (header.cupsWidth + 7) / 8;
  size_t line = header.cupsBytesPerLine;
  page.rowBuffer.assign(line, 0);
  if (bits == 8) {
    page.contoneBuffer.assign(line, 0);
    if (encoder.job.colorPlanes == 1) page.errors.reset(static_cast<int>(header.cupsWidth), 1);
  }
  if (page.splitPlanes) page.planeBuffer.assign(page.planeBytes * 2, 0);
  startRowCompression(page.compression, pageCompression(header), std::max(line, page.planeBytes));
  unsigned resolution = header.HWResolution[0];
  if (bits == 8 && (resolution == 150 || resolution == 300 || resolution == 600))
    buildToneTable(encoder.halftone, 1.0f, 1.0f);
}

// Row y of the page, already in the page's input buffer: colour goes out as 24-bit rows, blank
// or not (other colour depths are not printed); monochrome rows, halftoned from 8 bits where
// needed, are sent unless blank.
void convertRow(RasterEncoder &encoder, unsigned y) {
  RasterPage &page = encoder.page;
  const cups_page_header2_t &h = page.header;
  if (encoder.job.colorPlanes > 1) {
    if (h.cupsBitsPerColor == 8) writeRasterTransfer(encoder.out, page.compression, page.contoneBuffer, 'W', 0);
    return;
  }
  std::span<const uint8_t> row = page.rowBuffer;
  if (h.cupsBitsPerColor == 8) {
    halftoneRow(encoder.halftone, page.errors, page.contoneBuffer.data(), static_cast<int>(h.cupsWidth), 0,
                static_cast<int>(y));
    packBits(page.contoneBuffer.data(), page.rowBuffer.data(), h.cupsWidth);
    // After packing, only the first planeBytes bytes hold the row, so with width 4961 the row is
    // 621 bytes.
    row = row.first(page.planeBytes);
  }
  // Blank rows are only counted here, and writeMonochromeRow receives the count with the next
  // non-blank row. endRasterPage never sends a remaining count.
  if (isBlankRow(row))
    ++page.blankRows;
  else
    writeMonochromeRow(encoder.out, page.compression, page.blankRows, page.rowBuffer, page.planeBytes,
                       page.splitPlanes, page.planeBuffer);
}

}  // namespace

void beginRasterJob(RasterEncoder &encoder, RasterJobOptions options, ByteSink sink, RasterLog log) {
  encoder.options = std::move(options);
  encoder.job = RasterJob{};
  encoder.halftone = HalftoneState{};
  encoder.page = RasterPage{};
  encoder.out = PclOutput(std::move(sink));
  encoder.log = std::move(log);
}

std::optional<std::string> startRasterPage(RasterEncoder &encoder, const cups_page_header2_t &header) {
  if (auto problem = pageHeaderProblem(header)) return problem;
  RasterJob &job = encoder.job;
  ++job.pageNumber;
  if (job.pageNumber == 1) writeJobHeader(encoder.out, job, encoder.options, header, encoder.log);
  writePageSetup(encoder.out, job, encoder.options, header);
  preparePage(encoder, header);
  return std::nullopt;
}

std::span<uint8_t> rasterRowBuffer(RasterEncoder &encoder) {
  RasterPage &page = encoder.page;
  return page.header.cupsBitsPerColor == 8 ? std::span<uint8_t>(page.contoneBuffer) : std::span<uint8_t>(page.rowBuffer);
}

void writeRasterRow(RasterEncoder &encoder, std::span<const uint8_t> row) {
  RasterPage &page = encoder.page;
  if (!page.open || page.rowNumber >= page.header.cupsHeight) return;
  std::span<uint8_t> input = rasterRowBuffer(encoder);
  // A row read straight into rasterRowBuffer needs no copy. Other rows are copied, cut to the
  // buffer, or zero-filled at the end.
  if (row.data() != input.data()) {
    size_t n = std::min(row.size(), input.size());
    std::copy_n(row.begin(), n, input.begin());
    std::fill(input.begin() + static_cast<std::ptrdiff_t>(n), input.end(), 0);
  }
  convertRow(encoder, page.rowNumber++);
}

bool endRasterPage(RasterEncoder &encoder) {
  writePageEnd(encoder.out, encoder.job);
  bool written = encoder.out.flush();
  // Clearing the page sets open to false, so rows written after the end are ignored.
  encoder.page = RasterPage{};
  return written;
}

bool cancelRasterPage(RasterEncoder &encoder) {
  static constexpr char kZeros[600] = {};
  encoder.out.write(std::string_view(kZeros, sizeof kZeros));
  endRasterPage(encoder);
  // The reset follows the page end. endRasterPage's result is dropped, but this flush still
  // reports an earlier failure because failed_ stays set.
  encoder.out.write("\x1b" "E");
  return encoder.out.flush();
}

bool endRasterJob(RasterEncoder &encoder) {
  writeJobTrailer(encoder.out, encoder.job, encoder.options);
  return encoder.out.flush();
}
