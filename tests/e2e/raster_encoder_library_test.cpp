// The raster encoder called in-process, as a printer application calls it, writes the same
// bytes as tavfilter_pcl for the same pages and options.
#include "rasterfilter/ppd_setup.h"
#include "rasterfilter/raster_encoder.h"
#include "support/pcl_filter_job.h"
#include "support/raster_stream.h"

#include <gtest/gtest.h>

namespace {

// The pages through the library, rows handed over from the caller's own buffers.
std::string encodeInProcess(const PclFilterJob &job, const std::vector<RasterPageData> &pages) {
  // Builds the options the way the filter does from the same PclFilterJob: parse the option text,
  // complete it from the job's PPD, take the device flags, and add user and title. Only then can
  // the bytes be compared.
  CupsOptions jobOptions;
  jobOptions.parse(job.options.c_str());
  PpdHandle ppd = completeOptionsFromPpd(jobOptions, job.ppd.c_str());
  PpdFlags device = ppdFlags(ppd.get());
  RasterJobOptions options = readRasterJobOptions({.jobOptions = jobOptions,
                                                   .optionText = job.options.c_str(),
                                                   .ppd = ppd.get(),
                                                   .device = device,
                                                   .user = job.user,
                                                   .title = job.title});
  std::string bytes;
  RasterEncoder encoder;
  // The sink appends each chunk to bytes in the order the encoder hands them over and returns true
  // every time.
  beginRasterJob(encoder, std::move(options), [&bytes](std::span<const uint8_t> data) {
    bytes.append(reinterpret_cast<const char *>(data.data()), data.size());
    return true;
  });
  for (const RasterPageData &page : pages) {
    // Each page is expected to give false from startRasterPage and true from endRasterPage. Rows
    // are passed one at a time from the page's own vectors.
    EXPECT_FALSE(startRasterPage(encoder, page.header));
    for (const auto &row : page.rows) writeRasterRow(encoder, row);
    EXPECT_TRUE(endRasterPage(encoder));
  }
  EXPECT_TRUE(endRasterJob(encoder));
  return bytes;
}

// A grey ramp with a blank band: halftoned rows, skipped rows and rows sent after a skip.
RasterPageData greyPage(unsigned compression) {
  // 301 by 90 pixels, 8-bit grey at 300 dpi. Rows 30 to 59 stay blank. A pixel is (x*255/300 + y)
  // % 256; for example x=300, y=0 gives 255 and x=150, y=65 gives 127+65=192.
  cups_page_header2_t h = rasterHeader(301, 90, CUPS_CSPACE_K, 8, 300);
  h.cupsCompression = compression;
  RasterPageData page = blankPage(h);
  for (unsigned y = 0; y < h.cupsHeight; ++y)
    if (y < 30 || y >= 60)
      for (unsigned x = 0; x < h.cupsWidth; ++x) page.rows[y][x] = static_cast<uint8_t>((x * 255 / 300 + y) % 256);
  return page;
}

// Fills every third row (0, 3, 6, ...) with x*37+y cut to a byte and leaves the rest blank. The
// row length comes from the page's vector, so the same code serves any depth and colour space.
RasterPageData patternPage(cups_cspace_t space, unsigned bits, unsigned compression) {
  cups_page_header2_t h = rasterHeader(200, 40, space, bits, 600);
  h.cupsCompression = compression;
  RasterPageData page = blankPage(h);
  for (unsigned y = 0; y < h.cupsHeight; y += 3)
    for (size_t x = 0; x < page.rows[y].size(); ++x) page.rows[y][x] = static_cast<uint8_t>(x * 37 + y);
  return page;
}

// Three option sets, each mixing compressions and depths across pages. The filter runs as its own
// program on the serialized stream, and its stdout must equal the in-process bytes.
TEST(RasterEncoderLibrary, WritesTheBytesOfTheFilter) {
  struct Case {
    const char *options;
    std::vector<RasterPageData> pages;
  } cases[] = {
      {"", {greyPage(2), greyPage(3), patternPage(CUPS_CSPACE_K, 1, 1)}},
      {"Duplex=DuplexNoTumble Stpl=Front Pnch=2Hole JobName=Library CaColorSpace=1 CaCR=2 x Rotate",
       {patternPage(CUPS_CSPACE_K, 2, 3), greyPage(0), patternPage(CUPS_CSPACE_K, 1, 2)}},
      {"ColorModel=RGB TCBooklet=Left Coll=True TvManagment=MG12 CaColorSpace=0 Cast=3",
       {patternPage(CUPS_CSPACE_RGB, 8, 2), patternPage(CUPS_CSPACE_RGB, 8, 3)}},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.options = c.options;
    job.input = writeRasterStream(c.pages);
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string inProcess = encodeInProcess(job, c.pages);
    // The size is compared first so a mismatch reports readable numbers. The == check avoids
    // printing the binary output.
    EXPECT_EQ(inProcess.size(), r.out.size()) << c.options;
    EXPECT_TRUE(inProcess == r.out) << c.options;
  }
}

}  // namespace
