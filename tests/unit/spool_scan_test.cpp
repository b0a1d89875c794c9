#include "psfilter/spool_scan.h"

#include <gtest/gtest.h>

namespace {

// Feeds a document through the first scan, line by line as the spool pass does.
void scan(FilterRun &run, const std::vector<std::string> &lines) {
  FirstScan s;
  for (const auto &line : lines) s.examine(run, line);
}

TEST(FirstScan, CollectsFeaturesPagesAndFirstLabelBetweenSetupAndEof) {
  FilterRun run;
  run.jobOptions.parse("Duplex=None");
  scan(run, {"%%BeginFeature: *InputSlot Tray1\n", "%%Pages: 9\n", "%%BeginSetup\n",
             "%%BeginFeature: *PageSize A4\n", "%%BeginFeature: *Duplex DuplexTumble\n",
             "%%BeginFeature: *NoValue\n", "%%BeginFeature: Stray\n", "%%Pages: (atend)\n",
             "%%Page: 7 1\n", "%%Page: 8 2\n", "%%Trailer\n", "%%Pages: 1234567\n", "%%EOF\n",
             "%%Pages: 4\n", "%%BeginFeature: *Late Yes\n"});
  EXPECT_STREQ(run.jobOptions.get("PageSize"), "A4");
  EXPECT_STREQ(run.jobOptions.get("Duplex"), "None");  // the job's own option wins
  EXPECT_EQ(run.jobOptions.get("InputSlot"), nullptr);  // before the setup section
  EXPECT_EQ(run.jobOptions.get("NoValue"), nullptr);
  EXPECT_EQ(run.jobOptions.get("Late"), nullptr);  // after "%%EOF"
  EXPECT_EQ(run.docPageCount, 12345);
  EXPECT_EQ(run.docFirstPageLabel, 7);
}

TEST(FirstScan, WholeLineTestsAndAtendCounts) {
  FilterRun crlf;
  scan(crlf, {"%%BeginSetup\r\n", "%%Pages: 3\n"});
  EXPECT_EQ(crlf.docPageCount, 0);

  FilterRun atend;
  scan(atend, {"%%BeginSetup\n", "%%Pages: 3\n", "%%EOF\r\n", "%%Pages: (atend)\n"});
  EXPECT_EQ(atend.docPageCount, 0);  // "%%EOF\r\n" does not end the scan

  FilterRun trailer;
  scan(trailer, {"%%BeginSetup\n", "%%Trailer\n", "%%Pages: 3\n", "%%EOF\n"});
  EXPECT_EQ(trailer.docPageCount, 3);
}

TEST(FirstScan, OverlongFeatureRequestsAreIgnored) {
  FilterRun run;
  scan(run, {"%%BeginSetup\n", "%%BeginFeature: *" + std::string(300, 'K') + " V\n",
             "%%BeginFeature: *Key " + std::string(300, 'v') + "\n",
             "%%BeginFeature: *Big " + std::string(2000, 'w') + "\n", "%%BeginFeature: *Ok Fine\n"});
  EXPECT_EQ(run.jobOptions.count, 1);
  EXPECT_STREQ(run.jobOptions.get("Ok"), "Fine");
}

}  // namespace
