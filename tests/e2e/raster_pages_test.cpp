// tavfilter_pcl on real raster from Ghostscript's cups device and on small rasters written by
// the tests: the PCL it writes must decode back to the input (1-bit and 24-bit colour rows) or
// to the right dot density (halftoned 8-bit grey).
#include "support/pcl_filter_job.h"
#include "support/pcl_reader.h"
#include "support/raster_stream.h"
#include "support/reference_halftone.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace {

std::string mixedDocument() { return readFile(fixture("mixed-pages.ps")); }

// Runs the filter on stream; expects success.
PclJob convert(const std::string &stream, const std::string &options = "") {
  // The status and decode errors are checked with EXPECT, not ASSERT, so the decoded job is
  // returned even when the run fails.
  PclFilterJob job;
  job.input = stream;
  job.options = options;
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 0) << r.err;
  PclJob pcl = readPcl(r.out);
  EXPECT_TRUE(pcl.errors.empty()) << pcl.errors.front();
  return pcl;
}

// The first width bits of every row, so padding bits past the page width do not count.
std::vector<uint8_t> maskedRow(const std::vector<uint8_t> &row, unsigned width) {
  // Keeps (width+7)/8 bytes and clears the bits past width in the last one. For example, width
  // 1001 gives 126 bytes, and 1001 % 8 = 1 gives mask 0xFF << 7 = 0x80, which keeps only the top
  // bit.
  std::vector<uint8_t> out(row.begin(), row.begin() + (width + 7) / 8);
  if (width % 8) out.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  return out;
}

TEST(RasterPages, GhostscriptOneBitPagesDecodeExactly) {
  // Ghostscript renders the two-page fixture as 1-bit raster at 150 dpi with each compression 0 to
  // 3. The PCL page must report the same number as its compression method.
  for (int compression : {0, 1, 2, 3}) {
    std::string stream = renderRaster(mixedDocument(), {"-r150", "-sPAPERSIZE=a4", "-dcupsColorSpace=3",
                                                        "-dcupsBitsPerColor=1",
                                                        "-dcupsCompression=" + std::to_string(compression)});
    std::vector<RasterPageData> input = readRasterStream(stream);
    ASSERT_EQ(input.size(), 2u);
    PclJob pcl = convert(stream);
    ASSERT_EQ(pcl.pages.size(), 2u) << compression;
    for (size_t p = 0; p < input.size(); ++p) {
      const auto &h = input[p].header;
      const PclPage &page = pcl.pages[p];
      EXPECT_EQ(page.method, compression);
      ASSERT_EQ(page.width, static_cast<int>(h.cupsWidth));
      ASSERT_EQ(page.rows.size(), h.cupsHeight);
      int sent = 0;
      for (unsigned y = 0; y < h.cupsHeight; ++y) {
        ASSERT_EQ(maskedRow(page.rows[y], h.cupsWidth), maskedRow(input[p].rows[y], h.cupsWidth))
            << "method " << compression << " page " << p << " row " << y;
        // A row counts as sent unless every one of its bytes is zero. The decoder's transfer count
        // must match that count exactly.
        if (std::count(input[p].rows[y].begin(), input[p].rows[y].end(), 0) != static_cast<long>(h.cupsBytesPerLine)) ++sent;
      }
      EXPECT_EQ(page.transfers, sent) << "blank rows are skipped, others sent once";
    }
  }
}

TEST(RasterPages, GhostscriptColourPagesDecodeExactly) {
  // 8-bit colour at 100 dpi with compressions 1 to 3. Unlike 1-bit pages, every row must be
  // transferred, blank or not, and the PJL header must select colour mode.
  for (int compression : {1, 2, 3}) {
    std::string stream = renderRaster(mixedDocument(), {"-r100", "-sPAPERSIZE=a4", "-dcupsColorSpace=1",
                                                        "-dcupsBitsPerColor=8",
                                                        "-dcupsCompression=" + std::to_string(compression)});
    std::vector<RasterPageData> input = readRasterStream(stream);
    PclJob pcl = convert(stream);
    ASSERT_EQ(pcl.pages.size(), input.size());
    EXPECT_NE(pcl.pjl.find("@PJL SET TCOLORMODE=COLOR\r\n"), std::string::npos);
    for (size_t p = 0; p < input.size(); ++p) {
      const PclPage &page = pcl.pages[p];
      EXPECT_TRUE(page.color);
      EXPECT_EQ(page.transfers, static_cast<int>(input[p].header.cupsHeight)) << "every colour row is sent";
      for (unsigned y = 0; y < input[p].header.cupsHeight; ++y)
        ASSERT_EQ(page.rows[y], input[p].rows[y]) << "method " << compression << " page " << p << " row " << y;
    }
  }
}

// Dot for dot what the plain halftoner makes of the same rows, blank rows and all; the random
// sequence runs on across pages, the error rows start afresh on each.
void expectReferenceDots(const std::vector<RasterPageData> &input, const PclJob &pcl) {
  ASSERT_EQ(pcl.pages.size(), input.size());
  // srand(1) runs once before the page loop, so the halftoner's random sequence carries over
  // between pages. A fresh ReferenceHalftoner is made for each page.
  std::srand(1);
  for (size_t p = 0; p < input.size(); ++p) {
    const auto &h = input[p].header;
    ReferenceHalftoner reference(static_cast<int>(h.cupsWidth));
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      std::vector<uint8_t> row = input[p].rows[y];
      // The reference halftones the row in place to per-pixel on/off values. These are packed most
      // significant bit first; for example, x=9 sets 0x40 in byte 1.
      reference.row(row.data(), static_cast<int>(y));
      std::vector<uint8_t> packed((h.cupsWidth + 7) / 8, 0);
      for (unsigned x = 0; x < h.cupsWidth; ++x)
        if (row[x]) packed[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      ASSERT_EQ(pcl.pages[p].rows[y], packed) << "page " << p << " row " << y;
    }
  }
}

TEST(RasterPages, GhostscriptGreyPagesMatchThePlainHalftonerDotForDot) {
  // 150 dpi: the tone table is only built at 150, 300 and 600 dpi.
  std::string stream = renderRaster(mixedDocument(), {"-r150", "-sPAPERSIZE=a4", "-dcupsColorSpace=3",
                                                      "-dcupsBitsPerColor=8", "-dcupsCompression=3"});
  expectReferenceDots(readRasterStream(stream), convert(stream));
}

TEST(RasterPages, GhostscriptGreyPagesAreHalftonedToTheirDensity) {
  // Flat grey fields of known level: ink 255 - 255 * gray; half grey prints about a third.
  std::string doc = "%!PS\n";
  const double greys[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  // Five bands, each 160 points high and the A4 width of 595, stacked from the bottom of the page
  // at y = i*160, from black (0.0) up to white (1.0).
  for (int i = 0; i < 5; ++i) doc += std::to_string(greys[i]) + " setgray 0 " + std::to_string(i * 160) + " 595 160 rectfill\n";
  doc += "showpage\n";
  std::string stream = renderRaster(doc, {"-r150", "-sPAPERSIZE=a4", "-dcupsColorSpace=3", "-dcupsBitsPerColor=8",
                                          "-dcupsCompression=2"});
  std::vector<RasterPageData> input = readRasterStream(stream);
  PclJob pcl = convert(stream);
  ASSERT_EQ(pcl.pages.size(), 1u);
  const PclPage &page = pcl.pages[0];
  const auto &h = input[0].header;
  EXPECT_EQ(page.width, static_cast<int>(h.cupsWidth));
  expectReferenceDots(input, pcl);
  // Measure each band away from its edges; expected density from the tone table.
  for (int i = 0; i < 5; ++i) {
    // PostScript counts up from the bottom and raster rows count down from the top, so band i
    // starts at height - (i+1)*333. 160*150/72 is 333 rows in integer division. Twenty rows are
    // trimmed from each side of a band to stay clear of its edges.
    unsigned bandTop = h.cupsHeight - (i + 1) * 160 * 150 / 72, bandRows = 160 * 150 / 72;
    PclPage band = page;
    band.rows.assign(page.rows.begin() + bandTop + 20, page.rows.begin() + bandTop + bandRows - 20);
    // The band's level is read from the raster itself at its middle row and middle column. t is
    // its white fraction, and the expected dot density is 1 - t raised to the exponent.
    uint8_t ink = input[0].rows[bandTop + bandRows / 2][h.cupsWidth / 2];
    double t = (255 - ink) / 255.0;
    double expected = (1.0 - std::pow(t, 0.58823529));
    EXPECT_NEAR(dotDensity(band), expected, 0.02) << "grey " << greys[i] << " ink " << int(ink);
  }
}

TEST(RasterPages, TwoBitRowsAreSplitIntoBitPlanes) {
  cups_page_header2_t h = rasterHeader(12, 2, CUPS_CSPACE_K, 2, 300);
  RasterPageData page = blankPage(h);
  // Pixels 0..11 with values 0,1,2,3,...: bytes 0x1B 0x1B 0x1B.
  page.rows[0] = {0x1B, 0x1B, 0x1B};
  PclJob pcl = convert(writeRasterStream({page}));
  ASSERT_EQ(pcl.pages.size(), 1u);
  // Low bits 0,1,0,1,... high bits 0,0,1,1,... for 12 pixels in 2 bytes per plane.
  EXPECT_EQ(pcl.pages[0].rows[0], (std::vector<uint8_t>{0x55, 0x50, 0x33, 0x30}));
  // Row 0 is the only marked row.
  EXPECT_EQ(pcl.pages[0].transfers, 2);
}

TEST(RasterPages, BlankRowsAreSkippedAndTrailingOnesNeverSent) {
  cups_page_header2_t h = rasterHeader(64, 8, CUPS_CSPACE_K, 1, 300);
  RasterPageData blank = blankPage(h);
  RasterPageData marked = blankPage(h);
  // Only row 3 of the second page has a mark, a single pixel at x=16.
  marked.rows[3][2] = 0x80;
  PclJob pcl = convert(writeRasterStream({blank, marked}));
  ASSERT_EQ(pcl.pages.size(), 2u);
  EXPECT_EQ(pcl.pages[0].events, (std::vector<std::string>{"start", "end"}));
  // The blank first page sends no rows. The second skips rows 0 to 2, sends row 3, and ends
  // without sending the trailing blank rows 4 to 7.
  EXPECT_EQ(pcl.pages[1].events, (std::vector<std::string>{"start", "skip 3", "row 3", "end"}));
  EXPECT_EQ(pcl.pages[1].rows[3], marked.rows[3]);
}

TEST(RasterPages, UnknownCompressionIsSentUncompressed) {
  cups_page_header2_t h = rasterHeader(64, 2, CUPS_CSPACE_K, 1, 300);
  // Compression 5 is none of the four methods the other tests use.
  h.cupsCompression = 5;
  RasterPageData page = blankPage(h);
  page.rows[0].assign(8, 0x5A);
  PclFilterJob job;
  job.input = writeRasterStream({page});
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0);
  // The row must go out with PCL compression method 0 (Esc*b0M), followed by a transfer of its 8
  // literal bytes (Esc*b8W).
  EXPECT_NE(r.out.find("\x1b*b0M\x1b*b8W\x5A\x5A\x5A\x5A\x5A\x5A\x5A\x5A"), std::string::npos);
}

TEST(RasterPages, DeltaRowBeatsPackBitsOnText) {
  std::string doc = "%!PS\n/Times-Roman findfont 11 scalefont setfont\n";
  // Fifty lines of 11-point text, 14 points apart, rendered at 300 dpi once with PackBits (2) and
  // once with delta row (3).
  for (int line = 0; line < 50; ++line)
    doc += "60 " + std::to_string(780 - line * 14) + " moveto (The quick brown fox jumps over the lazy dog, line " +
           std::to_string(line) + ") show\n";
  doc += "showpage\n";
  auto render = [&](int method) {
    return renderRaster(doc, {"-r300", "-sPAPERSIZE=a4", "-dcupsColorSpace=3", "-dcupsBitsPerColor=1",
                              "-dcupsCompression=" + std::to_string(method)});
  };
  PclFilterJob packbits, delta;
  packbits.input = render(2);
  delta.input = render(3);
  size_t packbitsSize = packbits.run().out.size(), deltaSize = delta.run().out.size();
  // The delta-row output must be under two-thirds of the PackBits output. For example, a PackBits
  // job of 300000 bytes allows delta below 200000.
  EXPECT_LT(deltaSize * 3, packbitsSize * 2) << deltaSize << " vs " << packbitsSize;
}

}  // namespace
