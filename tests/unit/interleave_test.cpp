// Interleaved transparency sheets: a blank sheet or a copy of the page after every page.
#include "engine_harness.h"
#include "psfilter/cover_bits.h"

#include <gtest/gtest.h>

namespace {

// The document cut at its page comments: the text before page 1, every page, and the
// trailer part.
struct PageSplit {
  std::string head;
  std::vector<std::string> pages;
  std::string tail;
};

PageSplit splitPages(const std::string &body, int pages) {
  PageSplit split;
  size_t at = body.find("%%Page: 1 1");
  split.head = body.substr(0, at);
  for (int n = 1; n <= pages; ++n) {
    size_t end = n < pages ? body.find(pageKey(1, n + 1)) : body.find("%%Tra");
    if (end == std::string::npos) end = body.size();
    split.pages.push_back(body.substr(at, end - at));
    at = end;
  }
  split.tail = body.substr(at);
  return split;
}

// A page of printed interleaving: the page in a save level of its own, then its copy.
std::string copySheet(const JobSettings &s, const std::string &page) {
  return "userdict /TvPageSave save put\n" + page + "\nuserdict /TvPageSave get restore\n" +
         "save\ncurrentpagedevice\n" + s.timediaStr + "\n" + page + "\nsetpagedevice\nrestore\n";
}

std::string blankSheet(const JobSettings &s) {
  return "save\ncurrentpagedevice\n" + s.timediaStr + (s.pageBorder ? "\nESPshowpage" : "\nshowpage") +
         "\nsetpagedevice\nrestore\n";
}

JobSettings interleaving(int pages, int code) {
  JobSettings s = sheetSettings(pages);
  s.interleave = code == 2 ? Interleave::PrintedSheets : code > 0 ? Interleave::BlankSheets : Interleave::None;
  return s;
}

TEST(Interleave, EveryPageEndIsFoundWhereverTheChunksEnd) {
  // Page sizes that put page comments inside chunks, across their ends and several in one
  // chunk (also straddling one after another page end in the same chunk).
  for (size_t pageBytes : {150u, 700u, 1365u, 2000u, 4095u, 4200u, 9000u}) {
    const int pages = 12;
    SheetDoc doc;
    doc.pages = pages;
    doc.pageBytes = pageBytes;
    std::string body = "% after the setup section\n" + sheetBody(doc) + std::string(100, '%') + "\n";
    PageSplit split = splitPages(body, pages);

    JobSettings blank = interleaving(pages, 1);
    std::string expected = split.head;
    for (const std::string &page : split.pages) expected += page + blankSheet(blank);
    EXPECT_EQ(runEngineOn(body, blank), expected + split.tail) << "blank, pages of " << pageBytes;

    JobSettings printed = interleaving(pages, 2);
    expected = split.head;
    for (const std::string &page : split.pages) expected += copySheet(printed, page);
    EXPECT_EQ(runEngineOn(body, printed), expected + split.tail) << "printed, pages of " << pageBytes;
  }
}

TEST(Interleave, StraddlingPageCommentAfterAnotherPageEndInTheChunk) {
  // Page 2 ends inside the first chunk; page 3's comment is split across its end.
  std::string body = "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n";
  body += std::string(4091 - body.size() - 1, '%') + "\n";
  body += "%%Page: 3 3\nshowpage\n%%Trailer\n";
  ASSERT_EQ(body.find("%%Page: 3 3"), 4091u);
  PageSplit split = splitPages(body, 3);
  JobSettings blank = interleaving(3, 1);
  JobSettings printed = interleaving(3, 2);
  std::string blankExpected, printedExpected;
  for (const std::string &page : split.pages) {
    blankExpected += page + blankSheet(blank);
    printedExpected += copySheet(printed, page);
  }
  EXPECT_EQ(runEngineOn(body, blank), blankExpected + split.tail);
  EXPECT_EQ(runEngineOn(body, printed), printedExpected + split.tail);
}

TEST(Interleave, PrintedCopyOfPagesLargerThanAnyBuffer) {
  // Pages of a few megabytes are copied back from the spool in blocks: the copy must be the
  // page byte for byte, zero bytes and all, wherever its chunks and blocks end.
  SheetDoc doc;
  doc.pages = 3;
  doc.pageBytes = 3u << 20;
  std::string body = "% after the setup section\n" + sheetBody(doc);
  body.insert(body.find("%%Page: 2 2") - 1, std::string("\0binary\r\0", 10));
  PageSplit split = splitPages(body, 3);
  JobSettings printed = interleaving(3, 2);
  std::string expected = split.head;
  for (const std::string &page : split.pages) expected += copySheet(printed, page);
  const std::string out = runEngineOn(body, printed);
  ASSERT_EQ(out.size(), (expected + split.tail).size());
  EXPECT_TRUE(out == expected + split.tail);
}

struct InterleaveCase {
  const char *name;
  int pages;
  int code;
  int border;
  bool trailer;
  const char *rendered;
};

class InterleaveRendering : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(InterleaveRendering, FollowsEveryPageWithItsSheet) {
  const InterleaveCase &c = GetParam();
  JobSettings s = interleaving(c.pages, c.code);
  s.pageBorder = c.border;
  SheetDoc doc;
  doc.pages = c.pages;
  doc.pageBytes = 2500;
  doc.trailer = c.trailer;
  EXPECT_EQ(renderEngineJob(doc, s), c.rendered);
}

// T transparency interleave sheet, B body media; a number is the page shown, "-" blank.
const InterleaveCase kInterleaveCases[] = {
    {"Blank", 3, 1, 0, true, "B1 T- B2 T- B3 T-"},
    {"BlankBordered", 3, 3, 1, true, "B1 T- B2 T- B3 T-"},
    {"BlankOnePage", 1, 1, 0, true, "B1 T-"},
    {"BlankWithoutTrailer", 3, 1, 0, false, "B1 T- B2 T- B3"},
    {"Printed", 4, 2, 0, true, "B1 T1 B2 T2 B3 T3 B4 T4"},
    {"PrintedOnePage", 1, 2, 0, true, "B1 T1"},
};

INSTANTIATE_TEST_SUITE_P(Interleave, InterleaveRendering, ::testing::ValuesIn(kInterleaveCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Interleave, AfterAFrontCoverBlankSheetsWaitForPageTwo) {
  // The first chunk went through the cover, so interleaving takes over without its start and
  // waits for "%%Page: 2 2": only when that comment opens the next chunk is it still ahead.
  for (size_t pageTwoAt : {3000u, 4095u}) {
    JobSettings s = interleaving(3, 1);
    s.covermodeCode = kFrontFirstSide;
    SheetDoc doc;
    doc.pages = 3;
    doc.pageBytes = 3000;
    std::string body = sheetBody(doc);
    moveKeyTo(body, "%%Page: 2 2", pageTwoAt);
    std::string out = runEngineOn(body, s);
    EXPECT_EQ(renderSheets(sheetHead(3) + out), pageTwoAt == 4095 ? "F1 T- B2 T- B3 T-" : "F1 B2 B3") << pageTwoAt;
  }
}

}  // namespace
