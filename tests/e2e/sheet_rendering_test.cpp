// tavfilter with cover sheets, inserted sheets and interleaved sheets, end to end: the media
// code comes from the document's own feature blocks, and Ghostscript shows where every page
// and every blank sheet went.
#include "support/sheet_documents.h"
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// A job as the printing system hands it over: PJL, then a document whose setup section
// selects the body media and carries the cover (unless coverMedia is false), insert and
// interleave media features.
std::string sheetJob(int pages, bool coverMedia = true) {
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
         feature("PageSize", "Body", 'B') +
         (coverMedia ? feature("CvrM", "Tray2", 'F') + feature("BackCvrM", "Tray3", 'K') : "") + feature("Pmed", "Tray4", 'I') + feature("Tmed", "Tray5", 'T') + "%%EndSetup\n" + sheetBody(doc) +
         "%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X";
}

// The "PAGE: n copies" lines of a run, which the scheduler counts.
size_t pageLines(const std::string &err) {
  size_t n = 0;
  for (size_t at = err.find("PAGE: "); at != std::string::npos; at = err.find("PAGE: ", at + 1)) ++n;
  return n;
}

size_t words(const std::string &text) {
  return text.empty() ? 0 : 1 + static_cast<size_t>(std::count(text.begin(), text.end(), ' '));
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
  // Every page printed is counted, the added sheets' pages with the document's.
  EXPECT_EQ(pageLines(r.err), words(c.rendered)) << r.err;
  EXPECT_TRUE(job.leftovers().empty());
}

// F front cover, K back cover, I inserted sheet, T interleave sheet, B body media; a number is
// the page shown, "-" a blank page.
const SheetJobCase kSheetJobs[] = {
    {"PrintedCovers", 6, "TvCoverModeValue=9 TvCovermodeRadioButtonState=2", "F1 B2 B3 B4 B5 K6"},
    {"BlankCoversDuplex", 5, "Duplex=DuplexNoTumble TvCoverModeValue=32 TvCovermodeRadioButtonState=2",
     "F- F- B1 B2 B3 B4 B5 B- K- K-"},
    {"FrontCoverBothSidesDuplex", 5, "Duplex=DuplexNoTumble TvCoverModeValue=3", "F1 F2 B3 B4 B5"},
    {"PrintedFrontBeatsBlankFront", 6, "TvCoverModeValue=17", "F1 B2 B3 B4 B5 B6"},
    {"PrintedCoversBeatBlankFrontDuplex", 6, "Duplex=DuplexNoTumble TvCoverModeValue=21",
     "F1 F- B2 B3 B4 B5 K- K6"},
    {"PrintedFrontKeepsTheBlankBackDuplex", 6, "Duplex=DuplexNoTumble TvCoverModeValue=33",
     "F1 F- B2 B3 B4 B5 B6 B- K- K-"},
    {"BackCoverAloneKeepsTheBodyMedia", 6, "TvCoverModeValue=8", "B1 B2 B3 B4 B5 K6"},
    // Printed outside: one-sided, the last page on the one back cover sheet; two-sided, on the
    // back cover's second side.
    {"PrintedOutsideCoversOneSided", 6, "TvCoverModeValue=5", "F1 B2 B3 B4 B5 K6"},
    {"PrintedOutsideCoversDuplex", 6, "Duplex=DuplexNoTumble TvCoverModeValue=5", "F1 F- B2 B3 B4 B5 K- K6"},
    {"InsertedBlankSheets", 6, "Pins=On TvPageinsertValue=0 TvPageinsertNums=3,5", "B1 B2 I- B3 B4 I- B5 B6"},
    {"InsertedPrintedSheets", 6, "Pins=On TvPageinsertValue=1 TvPageinsertNums=3,5", "B1 B2 I3 B4 I5 B6"},
    {"InsertsNeedTheSwitch", 6, "Pins=on TvPageinsertValue=1 TvPageinsertNums=3,5", "B1 B2 B3 B4 B5 B6"},
    {"BlankInterleaving", 3, "TvIntLvValue=1", "B1 T- B2 T- B3 T-"},
    {"PrintedInterleaving", 3, "TvIntLvValue=2", "B1 T1 B2 T2 B3 T3"},
};

INSTANTIATE_TEST_SUITE_P(Tavfilter, SheetJobs, ::testing::ValuesIn(kSheetJobs),
                         [](const auto &info) { return std::string(info.param.name); });

// The sheets a cover value asks for in a six-page job, pages described as renderSheets does.
// A cover that carries pages is not blank; bit 32 blanks the back only when it has no pages.
std::string coverSheets(int code, bool duplex, bool coverMedia) {
  const int pages = 6;
  const std::string front = coverMedia ? "F" : "B", back = coverMedia ? "K" : "B";
  std::vector<std::string> sheets, backSheets;
  int frontPages = 0, backPages = 0;
  switch (code & 3) {
    case 1: sheets = duplex ? std::vector{front + "1", front + "-"} : std::vector{front + "1"}; frontPages = 1; break;
    case 2: sheets = {front + "-", front + "1"}; frontPages = 1; break;
    case 3: sheets = {front + "1", front + "2"}; frontPages = 2; break;
    default: if (code & (16 | 32)) sheets.assign(duplex ? 2 : 1, front + "-");
  }
  switch (code & 12) {
    case 8: backSheets = {back + "6"}; backPages = 1; break;
    // The back cover's second side: a blank first side in duplex; one-sided, the sheet itself.
    case 4: backSheets = duplex ? std::vector{back + "-", back + "6"} : std::vector{back + "6"}; backPages = 1; break;
    case 12: backSheets = {back + "5", back + "6"}; backPages = 2; break;
    default: if (code & 32) backSheets.assign(duplex ? 2 : 1, back + "-");
  }
  for (int n = frontPages + 1; n <= pages - backPages; ++n) sheets.push_back("B" + std::to_string(n));
  // In duplex a back cover starts a sheet of its own.
  if (duplex && !backSheets.empty() && (pages - frontPages - backPages) % 2 == 1) sheets.push_back("B-");
  sheets.insert(sheets.end(), backSheets.begin(), backSheets.end());
  std::string out;
  for (const std::string &sheet : sheets) out += (out.empty() ? "" : " ") + sheet;
  return out;
}

// Every cover value, simplex and duplex, with and without the document's cover media blocks:
// the printer gets a document without PostScript errors, with the sheets the bits ask for. One
// Ghostscript run renders half the table, each document apart from the others.
TEST(CoverValues, EveryValueRendersTheSheetsItsBitsAskFor) {
  struct Case {
    int code;
    bool duplex, coverMedia;
    ProgramResult filtered;
  };
  std::vector<Case> cases;
  for (bool coverMedia : {true, false})
    for (bool duplex : {false, true})
      for (int code = 0; code < 64; ++code) cases.push_back({code, duplex, coverMedia, {}});
  const std::string jobs[] = {sheetJob(6, false), sheetJob(6, true)};
  auto filterEvery = [&](size_t first, size_t step) {
    for (size_t i = first; i < cases.size(); i += step) {
      TavfilterJob job;
      job.options = "TvCoverModeValue=" + std::to_string(cases[i].code);
      if (cases[i].duplex) job.options += " Duplex=DuplexNoTumble";
      job.input = jobs[cases[i].coverMedia];
      cases[i].filtered = job.run();
    }
  };
  std::thread second(filterEvery, 1, 2);
  filterEvery(0, 2);
  second.join();

  constexpr int kResolution = 36;
  std::vector<std::string> halves[2];
  for (size_t i = 0; i < cases.size(); ++i) halves[i % 2].push_back(postScriptOf(cases[i].filtered.out));
  std::vector<RenderResult> rendered[2];
  std::thread other([&] { rendered[1] = renderPostScriptJobs(halves[1], kResolution); });
  rendered[0] = renderPostScriptJobs(halves[0], kResolution);
  other.join();

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const RenderResult &r = rendered[i % 2][i / 2];
    const std::string label = "TvCoverModeValue=" + std::to_string(c.code) + (c.duplex ? " duplex" : " simplex") +
                              (c.coverMedia ? " with" : " without") + " cover media";
    ASSERT_EQ(c.filtered.status, 0) << label << c.filtered.err;
    EXPECT_TRUE(r.clean()) << label << ": " << r.messages;
    EXPECT_EQ(describeSheets(r, kResolution), coverSheets(c.code, c.duplex, c.coverMedia)) << label;
    EXPECT_EQ(pageLines(c.filtered.err), r.pages.size()) << label;
  }
}

}  // namespace
