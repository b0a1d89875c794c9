// The raster encoder as a library: its row stages on spans, its sink, and jobs that share
// nothing, so a printer application may encode several at once.
#include "rasterfilter/raster_encoder.h"
#include "rasterfilter/row_stages.h"
#include "support/raster_stream.h"

#include <gtest/gtest.h>

namespace {

// The set byte sits at the first, a middle or the last position of rows of 13, 16 and 5 bytes, so
// a check that skips any position fails. An empty row counts as blank.
TEST(RowStages, BlankCheckLooksAtEveryByte) {
  struct Case {
    size_t size, marked;  // marked == size: no byte set
    bool blank;
  } cases[] = {{0, 0, true}, {13, 13, true}, {13, 0, false}, {13, 7, false}, {13, 8, false}, {13, 12, false},
               {16, 15, false}, {5, 4, false}};
  for (const Case &c : cases) {
    std::vector<uint8_t> row(c.size, 0);
    if (c.marked < c.size) row[c.marked] = 0x01;
    EXPECT_EQ(isBlankRow(row), c.blank) << c.size << " bytes, byte " << c.marked << " set";
  }
}

TEST(RowStages, PlaneSplitSendsLowBitsFirstAndStaysInsideThePlanes) {
  // Pixels 3 2 1 0 then 0 1 2 3: low bits 1010 0101, high bits 1100 0011.
  std::vector<uint8_t> in = {0xE4, 0x1B, 0xFF};
  // 0xEE marks bytes the split must not touch. Each plane span is one byte, four 2-bit pixels, so
  // only the first two input bytes are split and the third byte keeps 0xEE.
  std::vector<uint8_t> planes(3, 0xEE);
  splitBitPlanes(in, std::span(planes).first(1), std::span(planes).subspan(1, 1));
  EXPECT_EQ(planes, (std::vector<uint8_t>{0xA5, 0xC3, 0xEE}));  // the third input byte is not read
}

// A 257-by-64 8-bit K page whose byte at (x, y) is x + y * shift modulo 256. With shift 3, row 1
// starts at 3 and pixel 256 of row 0 wraps to 0, so different shifts give different pages.
RasterPageData greyRamp(unsigned shift) {
  cups_page_header2_t h = rasterHeader(257, 64, CUPS_CSPACE_K, 8, 600);
  h.cupsCompression = 2;
  RasterPageData page = blankPage(h);
  for (unsigned y = 0; y < h.cupsHeight; ++y)
    for (unsigned x = 0; x < h.cupsWidth; ++x) page.rows[y][x] = static_cast<uint8_t>(x + y * shift);
  return page;
}

// The sink appends every chunk to bytes and reports success. It captures this, so a Job must stay
// where it was built while its encoder runs.
struct Job {
  RasterEncoder encoder;
  std::string bytes;
  explicit Job(const std::string &title) {
    RasterJobOptions options;
    options.title = title;
    beginRasterJob(encoder, std::move(options), [this](std::span<const uint8_t> data) {
      bytes.append(reinterpret_cast<const char *>(data.data()), data.size());
      return true;
    });
  }
};

std::string encodeAlone(const std::string &title, const RasterPageData &page) {
  Job job(title);
  // An empty result means the header was accepted; a refused header returns a problem text
  // instead.
  EXPECT_FALSE(startRasterPage(job.encoder, page.header));
  for (const auto &row : page.rows) writeRasterRow(job.encoder, row);
  endRasterPage(job.encoder);
  endRasterJob(job.encoder);
  return job.bytes;
}

// The two jobs' rows are written in turn, and each output must match that job encoded alone, so no
// state may pass between encoders.
TEST(RasterEncoder, JobsEncodedSideBySideShareNothing) {
  RasterPageData first = greyRamp(3), second = greyRamp(5);
  std::string aloneFirst = encodeAlone("first", first), aloneSecond = encodeAlone("second", second);
  Job a("first"), b("second");
  ASSERT_FALSE(startRasterPage(a.encoder, first.header));
  ASSERT_FALSE(startRasterPage(b.encoder, second.header));
  for (size_t y = 0; y < first.rows.size(); ++y) {
    writeRasterRow(a.encoder, first.rows[y]);
    writeRasterRow(b.encoder, second.rows[y]);
  }
  endRasterPage(a.encoder);
  endRasterPage(b.encoder);
  endRasterJob(a.encoder);
  endRasterJob(b.encoder);
  EXPECT_TRUE(a.bytes == aloneFirst);
  EXPECT_TRUE(b.bytes == aloneSecond);
  EXPECT_NE(aloneFirst.find("\x1b*b"), std::string::npos) << "the ramp must print dots";
}

// The sink fails its very first call. From then on the encoder offers nothing more, so calls stays
// 1, and both end calls report the failure.
TEST(RasterEncoder, FailedSinkIsNotOfferedMore) {
  int calls = 0;
  RasterEncoder encoder;
  beginRasterJob(encoder, {}, [&calls](std::span<const uint8_t>) {
    ++calls;
    return false;
  });
  RasterPageData page = greyRamp(1);
  ASSERT_FALSE(startRasterPage(encoder, page.header));
  for (const auto &row : page.rows) writeRasterRow(encoder, row);
  EXPECT_FALSE(endRasterPage(encoder));
  EXPECT_FALSE(endRasterJob(encoder));
  EXPECT_EQ(calls, 1);
}

TEST(RasterEncoder, RefusedPageHeaderWritesNothing) {
  Job job("refused");
  cups_page_header2_t h = rasterHeader(100, 10, CUPS_CSPACE_K, 1);
  h.cupsBytesPerLine = 2;  // too short for 100 pixels
  auto problem = startRasterPage(job.encoder, h);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->starts_with("ERROR: "));
  // A refused header opens no page, so the page number stays 0 and the row written next is
  // dropped.
  EXPECT_EQ(job.encoder.job.pageNumber, 0);
  writeRasterRow(job.encoder, std::vector<uint8_t>(2, 0xFF));  // no page open: ignored
  endRasterJob(job.encoder);
  EXPECT_EQ(job.bytes.find("@PJL JOB"), std::string::npos);
  EXPECT_EQ(job.bytes.find("\x1b*b"), std::string::npos);
  // Ending the job still writes the job end, starting with the PJL escape, but neither a job start
  // nor raster rows.
  EXPECT_TRUE(job.bytes.starts_with("\x1b%-12345X@PJL EOJ"));
}

}  // namespace
