// Cover sheets: which media each rendered page comes from, and where the cover texts go.
#include "engine_harness.h"
#include "psfilter/cover_bits.h"

#include <gtest/gtest.h>

namespace {

struct CoverCase {
  const char *name;
  int pages;
  int code;
  int buttonState;
  int duplex;
  int border;
  const char *rendered;
};

class CoverRendering : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CoverRendering, PutsEveryPageOnItsMedia) {
  const CoverCase &c = GetParam();
  JobSettings s = sheetSettings(c.pages);
  s.covermodeCode = c.code;
  s.bothCovers = c.buttonState == 2;
  s.duplex = c.duplex ? Duplex::LongEdge : Duplex::OneSided;
  s.pageBorder = c.border;
  addCoverBlankPages(s, true, true);
  SheetDoc doc;
  doc.pages = c.pages;
  doc.pageBytes = 1800;  // page comments fall anywhere in the 4095-byte chunks
  EXPECT_EQ(renderEngineJob(doc, s), c.rendered);
  EXPECT_EQ(s.covermodeCode, 0) << "every cover was placed";
}

// F front cover, K back cover, B body media; a number is the page shown, "-" a blank page.
const CoverCase kCoverCases[] = {
    {"FrontFirstSide", 6, kFrontFirstSide, 0, 0, 0, "F1 B2 B3 B4 B5 B6"},
    {"FrontFirstSideDuplex", 6, kFrontFirstSide, 0, 1, 0, "F1 F- B2 B3 B4 B5 B6"},
    {"FrontFirstSideDuplexBorder", 6, kFrontFirstSide, 0, 1, 1, "F1 F- B2 B3 B4 B5 B6"},
    {"FrontBothSidesDuplex", 6, kFrontPrinted, 0, 1, 0, "F1 F2 B3 B4 B5 B6"},
    {"FrontSecondSideOnly", 6, kFrontSecondSide, 0, 1, 0, "F- F1 B2 B3 B4 B5 B6"},
    {"BlankFront", 6, kBlankFront, 0, 0, 0, "F- B1 B2 B3 B4 B5 B6"},
    {"BlankFrontDuplex", 6, kBlankFront, 0, 1, 0, "F- F- B1 B2 B3 B4 B5 B6"},
    {"BlankFrontAndBack", 6, kBlankCovers, 2, 0, 0, "F- B1 B2 B3 B4 B5 B6 K-"},
    {"BlankFrontAndBackDuplex", 5, kBlankCovers, 2, 1, 1, "F- F- B1 B2 B3 B4 B5 B- K- K-"},
    {"FrontPrintedBackBlank", 6, kFrontFirstSide, 2, 0, 0, "F1 B2 B3 B4 B5 B6 K-"},
    {"FrontPrintedBackBlankDuplex", 6, kFrontFirstSide, 2, 1, 0, "F1 F- B2 B3 B4 B5 B6 B- K- K-"},
    {"FrontBlankBackFirstSide", 6, kBackFirstSide, 2, 0, 0, "F- B1 B2 B3 B4 B5 K6"},
    {"FrontBlankBackFirstSideDuplex", 6, kBackFirstSide, 2, 1, 0, "F- F- B1 B2 B3 B4 B5 B- K6"},
    {"FrontBlankBackSecondSideDuplex", 7, kBackSecondSide, 2, 1, 0, "F- F- B1 B2 B3 B4 B5 B6 K- K7"},
    {"BothCoversBothSidesDuplex", 10, kFrontPrinted | kBackPrinted, 2, 1, 0, "F1 F2 B3 B4 B5 B6 B7 B8 K9 K10"},
    {"BothCoversOddBodyDuplex", 9, kFrontFirstSide | kBackFirstSide, 2, 1, 0, "F1 F- B2 B3 B4 B5 B6 B7 B8 B- K9"},
    {"OnePageFrontCover", 1, kFrontFirstSide, 0, 0, 0, "F1"},
    {"OnePageFrontAndBlankBack", 1, kFrontFirstSide, 2, 0, 0, "F1 K-"},
};

INSTANTIATE_TEST_SUITE_P(Covers, CoverRendering, ::testing::ValuesIn(kCoverCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Covers, FrontAndBackInOneChunkKeepTheirPlaces) {
  // Four short pages: the switch back to the body and the back cover land in the same chunk.
  JobSettings s = sheetSettings(4);
  s.covermodeCode = kFrontFirstSide | kBackFirstSide;
  s.bothCovers = true;
  SheetDoc doc;
  doc.pages = 4;
  doc.pageBytes = 300;
  std::string body = sheetBody(doc);
  std::string back = s.backCoverStr + "\n\n";
  std::string out = runEngineOn(body, s, "");
  EXPECT_EQ(renderSheets(sheetHead(4) + out), "F1 B2 B3 K4");
  // The body media goes in before the line end in front of page 2's comment; the back cover
  // likewise, shifted by what was inserted earlier in the chunk.
  std::string expected = body;
  expected.insert(expected.find("%%Page: 4 4") - 1, back);
  expected.insert(expected.find("%%Page: 2 2") - 1, "\nsetpagedevice\n\n \n");
  EXPECT_EQ(out, "\nsave\ncurrentpagedevice\n" + s.frontCoverStr + "\n\n" + expected);
}

TEST(Covers, PageSetupTextFollowsEveryMediaChange) {
  JobSettings s = sheetSettings(3);
  s.covermodeCode = kFrontFirstSide;
  SheetDoc doc;
  doc.pages = 3;
  const std::string setup = "{1 exch sub} settransfer";
  std::string out = runEngineOn(sheetBody(doc), s, setup);
  EXPECT_TRUE(out.starts_with("\nsave\ncurrentpagedevice\n" + s.frontCoverStr.substr(0, 20)));
  EXPECT_NE(out.find("}stopped cleartomark\n\n" + setup + "\n%%Page: 1 1"), std::string::npos);
  EXPECT_EQ(s.cvmediaStr, "\nsetpagedevice\n" + setup + "\n \n");
  EXPECT_NE(out.find(s.cvmediaStr + "\n%%Page: 2 2"), std::string::npos);
}

TEST(Covers, BlankBackCoverNearTheEndOfTheInputIsPlaced) {
  // The trailer sits in the last 40 bytes of the input: nothing more can arrive, so it is
  // acted on rather than waited for.
  JobSettings s = sheetSettings(3);
  s.covermodeCode = kBlankCovers;
  s.bothCovers = true;
  addCoverBlankPages(s, true, true);
  SheetDoc doc;
  doc.pages = 3;
  std::string body = sheetBody(doc);
  ASSERT_LT(body.size() - body.find("%%Trailer"), 40u);
  std::string out = runEngineOn(body, s);
  EXPECT_EQ(renderSheets(sheetHead(3) + out), "F- B1 B2 B3 K-");
  EXPECT_TRUE(out.ends_with(s.backCoverStr + "%%Trailer\n%%EOF\n"));
}

TEST(Covers, UnnumberedLabelsLeaveOnlyTheFrontOpening) {
  // Labels that do not run from the first page's label are never matched, so the body
  // media never comes back.
  JobSettings s = sheetSettings(3);
  s.covermodeCode = kFrontFirstSide;
  SheetDoc doc;
  doc.pages = 3;
  std::string body = sheetBody(doc);
  for (std::string from : {"%%Page: 2 2", "%%Page: 3 3"}) body.replace(body.find(from), from.size(), "%%Page: ii " + from.substr(10));
  std::string out = runEngineOn(body, s);
  EXPECT_EQ(out, "\nsave\ncurrentpagedevice\n" + s.frontCoverStr + "\n\n" + body);
  EXPECT_EQ(renderSheets(sheetHead(3) + out), "F1 F2 F3");
}

TEST(Covers, BlankFrontAndBackBitsTogetherKeepRewriting) {
  JobSettings s = sheetSettings(3);
  s.covermodeCode = kBlankFront | kBlankCovers;
  SheetDoc doc;
  doc.pages = 3;
  std::string out = runEngineOn(sheetBody(doc), s);
  EXPECT_EQ(s.covermodeCode, kBlankCovers);  // kBlankFront cleared; no blank back cover follows
  EXPECT_TRUE(out.ends_with("%%Trailer\n%%EOF\n"));
  EXPECT_EQ(out.find(s.backCoverStr), std::string::npos);
}

}  // namespace
