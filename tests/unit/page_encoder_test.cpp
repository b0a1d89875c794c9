// Page set-up tables and the checks that keep forged page headers out.
#include "rasterfilter/job_header.h"
#include "rasterfilter/page_header_checks.h"
#include "rasterfilter/paper_table.h"
#include "support/raster_stream.h"

#include <gtest/gtest.h>

namespace {

// Each size is looked up by its two point dimensions plus the flag, and the flag alone changes the
// command. A size one point off, or the same two numbers in the other order, has no entry and
// yields a null pointer.
TEST(PageEncoder, PaperTable) {
  EXPECT_STREQ(paperSizeCommand(842, 595, true), "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t5616x8182Y");
  EXPECT_STREQ(paperSizeCommand(842, 595, false), "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t8138x5717Y");
  EXPECT_STREQ(paperSizeCommand(972, 612, false), "!R!spsz42;stm0;exit;\x1b*p0x0Y\x1b*c0t9076x5836Y");
  EXPECT_STREQ(paperSizeCommand(639, 279, true), "!R!spsz16;stm0;exit;\x1b*p0x0Y\x1b*c0t2510.40x6110.40Y");
  EXPECT_EQ(paperSizeCommand(841, 595, true), nullptr);
  EXPECT_EQ(paperSizeCommand(595, 842, true), nullptr);  // length first
}

// Each case starts from a header that passes and changes one or two fields, so the refusal can
// only come from that change. Every refusal must be a whole log line, starting with "ERROR: " and
// ending with a newline.
TEST(PageEncoder, PageHeaderChecks) {
  cups_page_header2_t good = rasterHeader(4960, 7016, CUPS_CSPACE_K, 1);
  EXPECT_FALSE(pageHeaderProblem(good));
  EXPECT_FALSE(pageHeaderProblem(rasterHeader(4960, 7016, CUPS_CSPACE_RGB, 8)));
  struct Case {
    const char *what;
    void (*forge)(cups_page_header2_t &);
  } cases[] = {
      {"zero width", [](cups_page_header2_t &h) { h.cupsWidth = 0; }},
      {"zero height", [](cups_page_header2_t &h) { h.cupsHeight = 0; }},
      {"zero bytes per line", [](cups_page_header2_t &h) { h.cupsBytesPerLine = 0; }},
      {"line too short", [](cups_page_header2_t &h) { h.cupsBytesPerLine = 619; }},
      {"line too short for 8 bits", [](cups_page_header2_t &h) { h.cupsBitsPerColor = 8; }},
      {"line too short for RGB", [](cups_page_header2_t &h) {
         // Three 8-bit samples over 4960 pixels need 14880 bytes, so 4960 bytes per line is a
         // third of what RGB needs.
         h.cupsBitsPerColor = 8;
         h.cupsBytesPerLine = 4960;
         h.cupsColorSpace = CUPS_CSPACE_RGB;
       }},
      {"depth 3", [](cups_page_header2_t &h) { h.cupsBitsPerColor = 3; }},
      {"depth 0", [](cups_page_header2_t &h) { h.cupsBitsPerColor = 0; }},
      {"over 1 GB", [](cups_page_header2_t &h) { h.cupsHeight = 2000000; }},
      {"huge line", [](cups_page_header2_t &h) {
         // 40,000,000 one-bit pixels fill exactly 5,000,000 bytes, so the line length is
         // consistent and the one-line page is small; the line's size alone has to be refused.
         h.cupsWidth = 40000000;
         h.cupsBytesPerLine = 5000000;
         h.cupsHeight = 1;
       }},
  };
  for (const Case &c : cases) {
    cups_page_header2_t h = good;
    c.forge(h);
    auto problem = pageHeaderProblem(h);
    ASSERT_TRUE(problem) << c.what;
    EXPECT_TRUE(problem->starts_with("ERROR: ")) << *problem;
    EXPECT_TRUE(problem->ends_with("\n"));
  }
}

// In these cases the kept length is two below the cut length: 79 keeps 77 and 66 keeps 64, and a
// 77-byte name passes whole.
TEST(JobHeader, JobNameCut) {
  std::string ascii(100, 'a');
  EXPECT_EQ(cutJobName(ascii, 79), std::string(77, 'a'));
  EXPECT_EQ(cutJobName(ascii, 66), std::string(64, 'a'));
  EXPECT_EQ(cutJobName(std::string(77, 'b'), 79), std::string(77, 'b'));
  EXPECT_EQ(cutJobName(std::string(78, 'b'), 79), std::string(77, 'b'));
  // A continuation byte at the cut length keeps one byte more.
  std::string utf8 = std::string(78, 'c') + "\xC3\xA9" + "dd";
  EXPECT_EQ(cutJobName(utf8, 79), std::string(78, 'c'));
  EXPECT_EQ(cutJobName(std::string(77, 'c') + "\xC3\xA9" + "dd", 79), std::string(77, 'c'));
}

}  // namespace
