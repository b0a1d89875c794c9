// tavfilter with cover sheets, inserted sheets and interleaved sheets, end to end: the media
// code comes from the document's own feature blocks, and Ghostscript shows where every page
// and every blank sheet went.
#include "support/sheet_documents.h"
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>

namespace {

// A job as the printing system hands it over: PJL, then a document whose setup section
// selects the body media and carries the cover, insert and interleave media features.
std::string sheetJob(int pages) {
  auto feature = [](const std::string &keyword, const std::string &choice, char media) {
    return "[{\n%%BeginFeature: *" + keyword + " " + choice + "\n" + mediaCode(media) +
           "\n%%EndFeature\n} stopped cleartomark\n";
  };
  SheetDoc doc;
  doc.pages = pages;
  doc.pageBytes = 1800;
  doc.trailer = false;
  return "\x1b%-12345X@PJL JOB NAME = \"Sheets\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"
         "%!PS-Adobe-3.0\n%%Title: Sheets\n%%Pages: (atend)\n%%EndComments\n"
         "%%BeginProlog\n/ESPshowpage { showpage } bind def\n%%EndProlog\n%%BeginSetup\n" +
         feature("PageSize", "Body", 'B') + feature("CvrM", "Tray2", 'F') + feature("BackCvrM", "Tray3", 'K') +
         feature("Pmed", "Tray4", 'I') + feature("Tmed", "Tray5", 'T') + "%%EndSetup\n" + sheetBody(doc) +
         "%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X";
}

struct SheetJobCase {
  const char *name;
  int pages;
  const char *options;
  const char *rendered;
};

class SheetJobs : public ::testing::TestWithParam<SheetJobCase> {};

TEST_P(SheetJobs, RenderEverySheetOnItsMedia) {
  const SheetJobCase &c = GetParam();
  TavfilterJob job;
  job.options = c.options;
  job.input = sheetJob(c.pages);
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(renderSheets(r.out), c.rendered);
  EXPECT_TRUE(job.leftovers().empty());
}

// F front cover, K back cover, I inserted sheet, T interleave sheet, B body media; a number is
// the page shown, "-" a blank page.
const SheetJobCase kSheetJobs[] = {
    {"PrintedCovers", 6, "TvCoverModeValue=9 TvCovermodeRadioButtonState=2", "F1 B2 B3 B4 B5 K6"},
    {"BlankCoversDuplex", 5, "Duplex=DuplexNoTumble TvCoverModeValue=32 TvCovermodeRadioButtonState=2",
     "F- F- B1 B2 B3 B4 B5 B- K- K-"},
    {"FrontCoverBothSidesDuplex", 5, "Duplex=DuplexNoTumble TvCoverModeValue=3", "F1 F2 B3 B4 B5"},
    {"InsertedBlankSheets", 6, "Pins=On TvPageinsertValue=0 TvPageinsertNums=3,5", "B1 B2 I- B3 B4 I- B5 B6"},
    {"InsertedPrintedSheets", 6, "Pins=On TvPageinsertValue=1 TvPageinsertNums=3,5", "B1 B2 I3 B4 I5 B6"},
    {"InsertsNeedTheSwitch", 6, "Pins=on TvPageinsertValue=1 TvPageinsertNums=3,5", "B1 B2 B3 B4 B5 B6"},
    {"BlankInterleaving", 3, "TvIntLvValue=1", "B1 T- B2 T- B3 T-"},
    {"PrintedInterleaving", 3, "TvIntLvValue=2", "B1 T1 B2 T2 B3 T3"},
};

INSTANTIATE_TEST_SUITE_P(Tavfilter, SheetJobs, ::testing::ValuesIn(kSheetJobs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
