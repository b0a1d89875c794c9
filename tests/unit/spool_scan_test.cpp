#include "psfilter/filter_run.h"
#include "psfilter/spool_scan.h"

#include <gtest/gtest.h>

namespace {

// Feeds a document through the first scan, line by line as the spool pass does.
void scan(FilterRun &run, const std::vector<std::string> &lines) {
  FirstScan s;
  for (const auto &line : lines) s.examine(line, run.job.jobOptions, run.job.document);
}

TEST(FirstScan, CollectsFeaturesPagesAndFirstLabelBetweenSetupAndEof) {
  FilterRun run;
  run.job.jobOptions.parse("Duplex=None");
  scan(run, {"%%BeginFeature: *InputSlot Tray1\n", "%%Pages: 9\n", "%%BeginSetup\n",
             "%%BeginFeature: *PageSize A4\n", "%%BeginFeature: *Duplex DuplexTumble\n",
             "%%BeginFeature: *NoValue\n", "%%BeginFeature: Stray\n", "%%Pages: (atend)\n",
             "%%Page: 7 1\n", "%%Page: 8 2\n", "%%Trailer\n", "%%Pages: 1234567\n", "%%EOF\n",
             "%%Pages: 4\n", "%%BeginFeature: *Late Yes\n"});
  EXPECT_STREQ(run.job.jobOptions.get("PageSize"), "A4");
  EXPECT_STREQ(run.job.jobOptions.get("Duplex"), "None");  // the job's own option wins
  EXPECT_EQ(run.job.jobOptions.get("InputSlot"), nullptr);  // before the setup section
  EXPECT_EQ(run.job.jobOptions.get("NoValue"), nullptr);
  EXPECT_EQ(run.job.jobOptions.get("Late"), nullptr);  // after "%%EOF"
  EXPECT_EQ(run.job.document.pageCount, 12345);
  EXPECT_EQ(run.job.document.firstPageLabel, 7);
}

TEST(FirstScan, WholeLineTestsAndAtendCounts) {
  FilterRun crlf;
  scan(crlf, {"%%BeginSetup\r\n", "%%Pages: 3\n"});
  EXPECT_EQ(crlf.job.document.pageCount, 0);

  FilterRun atend;
  scan(atend, {"%%BeginSetup\n", "%%Pages: 3\n", "%%EOF\r\n", "%%Pages: (atend)\n"});
  EXPECT_EQ(atend.job.document.pageCount, 0);  // "%%EOF\r\n" does not end the scan

  FilterRun trailer;
  scan(trailer, {"%%BeginSetup\n", "%%Trailer\n", "%%Pages: 3\n", "%%EOF\n"});
  EXPECT_EQ(trailer.job.document.pageCount, 3);
}

// A figure placed as EPS, with its own header, setup, page, trailer and end.
std::vector<std::string> embeddedEps(const std::string &name) {
  return {"%%BeginDocument: " + name + "\n", "%!PS-Adobe-3.0 EPSF-3.0\n", "%%Pages: 1\n", "%%EndComments\n",
          "%%BeginSetup\n", "%%BeginFeature: *InputSlot Tray9\n", "%%EndSetup\n", "%%Page: 9 1\n",
          "%%Trailer\n", "%%Pages: 1\n", "%%EOF\n", "%%EndDocument\n"};
}

TEST(FirstScan, EmbeddedDocumentsAndCountedDataAreNotTheJobs) {
  FilterRun run;
  std::vector<std::string> lines = {"%!PS-Adobe-3.0\n", "%%Pages: (atend)\n", "%%BeginProlog\n"};
  // A figure in the prolog brings a setup section of its own: the scan starts at the job's.
  for (const auto &line : embeddedEps("logo.eps")) lines.push_back(line);
  lines.insert(lines.end(), {"%%EndProlog\n", "%%BeginSetup\n", "%%BeginFeature: *PageSize A4\n", "%%EndSetup\n",
                             "%%Page: 3 1\n", "save\n"});
  for (const auto &line : embeddedEps("figure.eps")) lines.push_back(line);
  lines.insert(lines.end(), {"restore\n", "%%BeginData: 29 Binary Bytes\n", "%%EOF\n", "%%Pages: 7\n", "%%Page: 1 1\n",
                             "%%EndData\n", "%%BeginData: 2 ASCII Lines\n", "%%Pages: 8\n", "%%EOF\n",
                             "%%EndData\n", "%%Page: 4 2\n", "%%Page: 5 3\n", "%%Trailer\n", "%%Pages: 3\n",
                             "%%EOF\n"});
  scan(run, lines);
  EXPECT_EQ(run.job.document.pageCount, 3);
  EXPECT_EQ(run.job.document.firstPageLabel, 3);
  EXPECT_STREQ(run.job.jobOptions.get("PageSize"), "A4");
  EXPECT_EQ(run.job.jobOptions.get("InputSlot"), nullptr);
  // The figures' pages are not printed pages; the page comment in the counted data is kept apart
  // (the printer runs that data).
  EXPECT_EQ(run.job.document.pages, 3);
  EXPECT_EQ(run.job.document.pagesInData, 1);
}

TEST(FirstScan, CountsThePagesAndTheCopiesLeftToThePrinter) {
  // What CUPS's PostScript filter writes when the printer makes the copies; a copy count in the
  // prolog, or one that is no number, changes nothing.
  FilterRun run;
  scan(run, {"%RBIBeginNonPPDFeature: *NumCopies 9\n", "%%BeginSetup\n", "%RBIBeginNonPPDFeature: *NumCopies 3\n",
             "%RBIBeginNonPPDFeature: *NumCopies x\n", "%%EndSetup\n", "%%Page: 1 1\n", "%%Page: 2 2\n",
             "%%Page: (filler) 3\n", "%%Trailer\n", "%%EOF\n", "%%Page: 4 4\n"});
  EXPECT_EQ(run.job.document.pages, 3);
  EXPECT_EQ(run.job.document.copies, 3);

  FilterRun single;
  scan(single, {"%%BeginSetup\n", "%%Page: 1 1\n", "%%EOF\n"});
  EXPECT_EQ(single.job.document.pages, 1);
  EXPECT_EQ(single.job.document.copies, 1);
}

TEST(FirstScan, FeatureValuesLoseTheirLineEndAndNothingElse) {
  for (const std::string line : {"%%BeginFeature: *InputSlot Tray2\n", "%%BeginFeature: *InputSlot Tray2 \n",
                                  "%%BeginFeature: *InputSlot Tray2\r\n", "%%BeginFeature: *InputSlot Tray2\r",
                                  "%%BeginFeature: *InputSlot Tray2"}) {
    FilterRun run;
    scan(run, {"%%BeginSetup\n", line});
    EXPECT_STREQ(run.job.jobOptions.get("InputSlot"), "Tray2") << line;
  }
}

TEST(FirstScan, CopiesTheDocumentsCodeAsksForCount) {
  // In the setup for every page, in a page from that page on; CUPS's own copy code is counted by
  // its comment; a request without a written-out number, or in an embedded document, is not seen.
  FilterRun run;
  scan(run, {"%%BeginSetup\n", "%RBIBeginNonPPDFeature: *NumCopies 2\n", "{userdict/#copies 3 -1 roll put}ifelse\n",
             "%RBIEndNonPPDFeature\n", "/#copies 4 def\n", "%%EndSetup\n", "%%Page: 1 1\n",
             "<</NumCopies n>> setpagedevice\n", "%%Page: 2 2\n", "<</NumCopies 5>> setpagedevice\n",
             "%%BeginDocument: x.eps\n", "/#copies 9 def\n", "%%EndDocument\n", "%%Page: 3 3\n",
             "/NumCopies 6 /#copies 7\n", "%%EOF\n", "/#copies 8 def\n"});
  EXPECT_EQ(run.job.document.copies, 4);
  ASSERT_EQ(run.job.document.copyChanges.size(), 2u);
  EXPECT_EQ(run.job.document.copyChanges[0].from, 2);
  EXPECT_EQ(run.job.document.copyChanges[0].copies, 5);
  EXPECT_EQ(run.job.document.copyChanges[1].from, 3);
  EXPECT_EQ(run.job.document.copyChanges[1].copies, 7);
}

TEST(FirstScan, OnlyTheSetupsCopyCountCounts) {
  // A page that carries the copy comment does not change what the job is counted as.
  FilterRun run;
  scan(run, {"%%BeginSetup\n", "%RBIBeginNonPPDFeature: *NumCopies 50\n", "%%EndSetup\n", "%%Page: 1 1\n",
             "%RBIBeginNonPPDFeature: *NumCopies 1\n", "%%Trailer\n", "%RBIBeginNonPPDFeature: *NumCopies 2\n",
             "%%EOF\n"});
  EXPECT_EQ(run.job.document.copies, 50);
}

TEST(FirstScan, OverlongFeatureRequestsAreIgnored) {
  FilterRun run;
  scan(run, {"%%BeginSetup\n", "%%BeginFeature: *" + std::string(300, 'K') + " V\n",
             "%%BeginFeature: *Key " + std::string(300, 'v') + "\n",
             "%%BeginFeature: *Big " + std::string(2000, 'w') + "\n", "%%BeginFeature: *Ok Fine\n"});
  EXPECT_EQ(run.job.jobOptions.count, 1);
  EXPECT_STREQ(run.job.jobOptions.get("Ok"), "Fine");
}

}  // namespace
