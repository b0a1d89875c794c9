// Inserted sheets: the requested pages, and the sheets Ghostscript renders for every mode.
#include "engine_harness.h"
#include "psfilter/cover_bits.h"
#include "psfilter/inserted_sheets.h"

#include <gtest/gtest.h>

namespace {

struct InsertCase {
  const char *name;
  InsertedSheet sheet;
  const char *pages;
  int duplex;
  int border;
  size_t pageBytes;
  const char *rendered;
};

class InsertRendering : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertRendering, PutsEverySheetInItsPlace) {
  const InsertCase &c = GetParam();
  JobSettings s = sheetSettings(10);
  s.inserts = SheetInserts{c.sheet, c.pages};
  s.duplex = c.duplex ? Duplex::LongEdge : Duplex::OneSided;
  s.pageBorder = c.border;
  SheetDoc doc;
  doc.pages = 10;
  doc.pageBytes = c.pageBytes;
  EXPECT_EQ(renderEngineJob(doc, s), c.rendered);
}

// I inserted sheet, B body media; a number is the page shown, "-" a blank page.
const InsertCase kInsertCases[] = {
    {"BlankSheets", InsertedSheet::Blank, "3,5", 0, 0, 1800, "B1 B2 I- B3 B4 I- B5 B6 B7 B8 B9 B10"},
    {"BlankSheetDuplexFinishesTheSheetFirst", InsertedSheet::Blank, "4", 1, 0, 1800, "B1 B2 B3 B- I- I- B4 B5 B6 B7 B8 B9 B10"},
    {"BlankSheetDuplexOnASheetBoundary", InsertedSheet::Blank, "3,5", 1, 1, 1800, "B1 B2 I- I- B3 B4 I- I- B5 B6 B7 B8 B9 B10"},
    {"FirstSide", InsertedSheet::PageOnFirstSide, "3", 0, 0, 1800, "B1 B2 I3 B4 B5 B6 B7 B8 B9 B10"},
    {"FirstSideDuplex", InsertedSheet::PageOnFirstSide, "4,7", 1, 0, 1800, "B1 B2 B3 B- I4 I- B5 B6 I7 I- B8 B9 B10"},
    {"FirstSideOnTheLastPageDuplex", InsertedSheet::PageOnFirstSide, "10", 1, 0, 1800, "B1 B2 B3 B4 B5 B6 B7 B8 B9 B- I10 I-"},
    {"SecondSide", InsertedSheet::PageOnSecondSide, "3", 0, 0, 1800, "B1 B2 I- I3 B4 B5 B6 B7 B8 B9 B10"},
    {"SecondSideDuplexOddPlace", InsertedSheet::PageOnSecondSide, "2", 1, 0, 1800, "B1 B- I- I2 B3 B4 B5 B6 B7 B8 B9 B10"},
    {"BothSides", InsertedSheet::PagesOnBothSides, "3,8", 1, 0, 1800, "B1 B2 I3 I4 B5 B6 B7 B- I8 I9 B10"},
    {"BothSidesConsecutiveEntries", InsertedSheet::PagesOnBothSides, "3,4,5", 0, 0, 1800, "B1 B2 I3 I- I4 I- I5 I6 B7 B8 B9 B10"},
    // The same entries with every page in a chunk of its own, and all in one chunk: the
    // sheets do not depend on where the chunks end.
    {"BothSidesConsecutiveEntriesLongPages", InsertedSheet::PagesOnBothSides, "3,4,5", 0, 0, 5000, "B1 B2 I3 I- I4 I- I5 I6 B7 B8 B9 B10"},
    {"BothSidesConsecutiveEntriesShortPages", InsertedSheet::PagesOnBothSides, "3,4,5", 0, 0, 200, "B1 B2 I3 I- I4 I- I5 I6 B7 B8 B9 B10"},
        // The sheet opened at the last page is closed at the trailer, in its chunk or a later one.
    {"BothSidesLastPageAlone", InsertedSheet::PagesOnBothSides, "10", 0, 0, 1800, "B1 B2 B3 B4 B5 B6 B7 B8 B9 B- I10 I-"},
    {"BothSidesLastPageAloneShortPages", InsertedSheet::PagesOnBothSides, "10", 0, 0, 200, "B1 B2 B3 B4 B5 B6 B7 B8 B9 B- I10 I-"},
    {"UnknownModeInsertsNothing", InsertedSheet::Nothing, "3", 1, 0, 1800, "B1 B2 B3 B4 B5 B6 B7 B8 B9 B10"},
    {"EntryPastTheEndStopsInsertion", InsertedSheet::Blank, "12,3", 0, 0, 1800, "B1 B2 B3 B4 B5 B6 B7 B8 B9 B10"},
    // Also when it comes up in the chunk that holds the trailer.
    {"EntryPastTheEndAfterAServedOne", InsertedSheet::Blank, "9,11,3", 0, 0, 200, "B1 B2 B3 B4 B5 B6 B7 B8 I- B9 B10"},
    {"UnsortedEntriesAreServedInOrder", InsertedSheet::Blank, "6,3", 0, 0, 1800, "B1 B2 B3 B4 B5 I- B6 B7 B8 B9 B10"},
};

INSTANTIATE_TEST_SUITE_P(InsertedSheets, InsertRendering, ::testing::ValuesIn(kInsertCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(InsertedSheets, PlanTakesTheFirstTenNumbersInTheOrderGiven) {
  JobSettings s = sheetSettings(20);
  struct Case {
    const char *value;
    std::vector<int> pages;
  } cases[] = {
      {"3,5", {3, 5}},
      {",3,,5,", {3, 5}},
      {" 7x, 2", {7, 2}},
      {"x", {0}},
      {"", {}},
      {"1,2,3,4,5,6,7,8,9,10,11,12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const auto &c : cases) {
    s.inserts = SheetInserts{InsertedSheet::Blank, c.value};
    InsertPlan plan;
    plan.open = plan.index = plan.backCoverPages = 1;
    planInsertedSheets(plan, s);
    EXPECT_EQ(std::vector<int>(plan.pages.begin(), plan.pages.begin() + plan.count), c.pages) << c.value;
    EXPECT_EQ(plan.target, c.pages.empty() ? 0 : c.pages[0]);
    EXPECT_EQ(plan.open + plan.index + plan.backCoverPages, 0);
  }
}

TEST(InsertedSheets, SheetTextsGoRightBeforeThePageComment) {
  // Mode 1, duplex, page 4: three body pages before it, so a blank page finishes the sheet.
  JobSettings s = sheetSettings(5);
  s.inserts = SheetInserts{InsertedSheet::PageOnFirstSide, "4"};
  s.duplex = Duplex::LongEdge;
  s.pageBorder = 1;
  SheetDoc doc;
  doc.pages = 5;
  std::string body = sheetBody(doc);
  std::string expected = body;
  expected.insert(expected.find("%%Page: 5 5"), "\nESPshowpage\nsetpagedevice\nrestore\n");
  expected.insert(expected.find("%%Page: 4 4"), "ESPshowpage\nsave\ncurrentpagedevice\n" + s.pimediaStr + "\n");
  EXPECT_EQ(runEngineOn(body, s), expected);
}

TEST(InsertedSheets, SheetClosedAtTheTrailerComesBeforeTheBlankBackCover) {
  JobSettings s = sheetSettings(4);
  s.inserts = SheetInserts{InsertedSheet::PageOnFirstSide, "4"};
  s.covermodeCode = kBlankCovers;
  s.bothCovers = true;
  addCoverBlankPages(s, true, true);
  SheetDoc doc;
  doc.pages = 4;
  std::string out = runEngineOn(sheetBody(doc), s);
  EXPECT_NE(out.find("\nsetpagedevice\nrestore\n" + s.backCoverStr + "%%Trailer"), std::string::npos);
  EXPECT_EQ(renderSheets(sheetHead(4) + out), "F- B1 B2 B3 I4 K-");
}

TEST(InsertedSheets, KeysBeforeEarlierInsertionsOfTheChunkKeepTheirPlace) {
  // All pages in one chunk. Entries out of order, and a sheet on a page of the front cover
  // whose end was placed further on in the chunk: each sheet still goes right before its
  // page's comment, never into the text of a page.
  SheetDoc doc;
  doc.pages = 8;
  doc.pageBytes = 200;
  const std::string body = sheetBody(doc);

  JobSettings unsorted = sheetSettings(8);
  unsorted.inserts = SheetInserts{InsertedSheet::Blank, "6,3"};
  const std::string sheet = "save\ncurrentpagedevice\n" + unsorted.pimediaStr + "\nshowpage\nsetpagedevice\nrestore\n";
  std::string expected = body;
  expected.insert(expected.find("%%Page: 6 6"), sheet);
  expected.insert(expected.find("%%Page: 3 3"), sheet);
  std::string out = runEngineOn(body, unsorted);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(renderSheets(sheetHead(8) + out), "B1 B2 I- B3 B4 B5 I- B6 B7 B8");

  JobSettings onCover = sheetSettings(8);
  onCover.covermodeCode = kFrontPrinted;
  onCover.inserts = SheetInserts{InsertedSheet::Blank, "2"};
  out = runEngineOn(body, onCover);
  EXPECT_NE(out.find("restore\n%%Page: 2 2\ngsave"), std::string::npos);
  EXPECT_EQ(renderSheets(sheetHead(8) + out), "F1 I- F2 B3 B4 B5 B6 B7 B8");
}

TEST(InsertedSheets, SheetClosedAtTheBackCoverPageComesBeforeTheBackCover) {
  // Front cover end, inserted sheet and back cover in one chunk: the sheet's close belongs in
  // front of the back cover's media, or the restore would undo it.
  JobSettings s = sheetSettings(4);
  s.covermodeCode = kFrontFirstSide | kBackFirstSide;
  s.bothCovers = true;
  s.inserts = SheetInserts{InsertedSheet::PageOnFirstSide, "3"};
  SheetDoc doc;
  doc.pages = 4;
  doc.pageBytes = 300;
  std::string out = runEngineOn(sheetBody(doc), s);
  EXPECT_NE(out.find("\nsetpagedevice\nrestore\n" + s.backCoverStr + "\n%%Page: 4 4"), std::string::npos);
  EXPECT_EQ(renderSheets(sheetHead(4) + out), "F1 B2 I3 K4");
}

TEST(InsertedSheets, FrontCoverPagesCountForTheSheetParity) {
  // Page 1 on the front cover: pages 2 and 3 fill a body sheet, so the sheet in front of
  // page 4 needs no blank page; the back cover then follows an even run of body pages.
  JobSettings s = sheetSettings(6);
  s.covermodeCode = kFrontFirstSide;
  s.inserts = SheetInserts{InsertedSheet::Blank, "4"};
  s.duplex = Duplex::LongEdge;
  SheetDoc doc;
  doc.pages = 6;
  doc.pageBytes = 1800;
  EXPECT_EQ(renderEngineJob(doc, s), "F1 F- B2 B3 I- I- B4 B5 B6");
}

}  // namespace
