// The page engine's stream: chunks, look-ahead across chunk boundaries, binary data, the end
// of the input, and its text helpers.
#include "engine_harness.h"
#include "psfilter/chunk_cursor.h"
#include "psfilter/cover_bits.h"
#include "psfilter/grow_text.h"

#include <gtest/gtest.h>

namespace {

std::string blankInsertSheet(const JobSettings &s) {
  return "save\ncurrentpagedevice\n" + s.pimediaStr + "\nshowpage\nsetpagedevice\nrestore\n";
}

// A blank inserted sheet in front of page 2, one-sided: the simplest insertion there is.
JobSettings insertBeforePage2(int pages) {
  JobSettings s = sheetSettings(pages);
  s.inserts = SheetInserts{InsertedSheet::Blank, "2"};
  return s;
}

TEST(PageEngineText, HelpersFindCutAndInsertByPosition) {
  EXPECT_EQ(findText("%%Page: 2 2", "x\n%%Page: 2 2\n"), 2);
  EXPECT_EQ(findText("%%Tra", "%%Trai"), 0);
  EXPECT_EQ(findText("%%Tra", "%%Tr"), -1);
  EXPECT_EQ(findText("b", std::string_view("a\0b", 3)), 2);  // zero bytes are text

  EXPECT_EQ(substringAt("abcdef", 2, 3), "bcd");
  EXPECT_EQ(substringAt("abcdef", 1, 0), "");
  EXPECT_EQ(substringAt("abcdef", 4, -2), "");

  struct Insert {
    long position;
    const char *result;
  } inserts[] = {{-3, "XYabc"}, {1, "XYabc"}, {2, "aXYbc"}, {4, "abcXY"}, {9, "abcXY"}};
  for (const auto &c : inserts) {
    std::string text = "abc";
    insertAt(text, "XY", c.position);
    EXPECT_EQ(text, c.result) << c.position;
  }
}

TEST(PageEngineText, GrowTextDoublesUntilTextAndTerminatorFit) {
  GrowText text;
  EXPECT_EQ(text.capacity(), 5120u);
  text.append(std::string(5119, 'a'));
  EXPECT_EQ(text.capacity(), 5120u);
  text.append("b");  // 5120 bytes and the zero no longer fit
  EXPECT_EQ(text.capacity(), 10240u);
  text.append(std::string(30000, 'c'));
  EXPECT_EQ(text.capacity(), 40960u);
  EXPECT_EQ(text.length(), 35120u);
  EXPECT_EQ(text.text().substr(5118, 3), "abc");
  text.set(std::string_view("x\0y", 3));
  EXPECT_EQ(text.text(), std::string_view("x\0y", 3));
  text.clear();
  EXPECT_EQ(text.length(), 0u);
}

TEST(PageEngineStream, PageCommentAnywhereAroundAChunkBoundaryGetsItsSheet) {
  // Page 2's comment is moved to every interesting place around the end of the first chunk
  // (4095 bytes) and of the second: whole inside, split after "%%Pa", starting exactly at
  // the next chunk, and inside the look-ahead.
  const std::vector<size_t> offsets = {4000, 4054, 4055, 4084, 4085, 4091, 4094, 4095, 4096, 4130,
                                       8150, 8186, 8190, 8191};
  for (size_t offset : offsets) {
    SheetDoc doc;
    doc.pages = 3;
    doc.pageBytes = 200;
    std::string body = sheetBody(doc);
    body += std::string(9000, '%') + "\n";  // more input after the trailer
    moveKeyTo(body, "%%Page: 2 2", offset);
    JobSettings s = insertBeforePage2(3);
    std::string expected = body;
    expected.insert(offset, blankInsertSheet(s));
    EXPECT_EQ(runEngineOn(body, s), expected) << "page 2 at " << offset;
  }
}

TEST(PageEngineStream, KeyNearTheEndOfTheInputIsActedOn) {
  // Page 3's comment lies within the last 40 bytes of the input, in the last chunk and split
  // across the last two chunks; no more text can come to complete it, so it is whole.
  for (size_t tailStart : {100u, 4095u - 20u, 4095u - 4u, 4095u, 4100u}) {
    std::string body = "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n";
    body += std::string(tailStart - body.size() - 1, '%') + "\n";
    body += "%%Page: 3 3\nshowpage\n";  // no trailer at all
    JobSettings s = sheetSettings(3);
    s.inserts = SheetInserts{InsertedSheet::Blank, "3"};
    std::string expected = body;
    expected.insert(tailStart, blankInsertSheet(s));
    EXPECT_EQ(runEngineOn(body, s), expected) << tailStart;
  }
}

TEST(PageEngineStream, ZeroBytesAreCopiedLikeAnyOtherByte) {
  SheetDoc doc;
  doc.pages = 3;
  doc.pageBytes = 3000;
  std::string body = sheetBody(doc);
  // Binary image data with zero bytes in the first chunk, before page 2 and across chunks.
  std::string binary("\0\1\0\377binary\0", 12);
  for (size_t at : {size_t(100), size_t(4090), size_t(5000)}) body.insert(at, binary);
  JobSettings s = insertBeforePage2(3);
  std::string expected = body;
  expected.insert(expected.find("%%Page: 2 2"), blankInsertSheet(s));
  EXPECT_EQ(runEngineOn(body, s), expected);

  // Nothing to place: the document goes through byte for byte.
  JobSettings none = sheetSettings(3);
  none.inserts = SheetInserts{InsertedSheet::Nothing, ""};
  EXPECT_EQ(runEngineOn(body, none), body);
}

TEST(PageEngineStream, ShortAndEmptyRemainders) {
  JobSettings s = insertBeforePage2(2);
  std::string body = "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Trailer\n";
  EXPECT_EQ(runEngineOn(body, s), "%%Page: 1 1\nshowpage\n" + blankInsertSheet(s) + "%%Page: 2 2\nshowpage\n%%Trailer\n");
  JobSettings empty = insertBeforePage2(2);
  EXPECT_EQ(runEngineOn("", empty), "");
}

// Figures with comments of their own (SheetDoc::figure) do not move the job's sheets.
TEST(PageEngineStream, CommentsOfEmbeddedDocumentsAreNotTheJobs) {
  struct Case {
    const char *name;
    void (*set)(JobSettings &);
    const char *rendered;
  } cases[] = {
      {"BlankBackCover",
       [](JobSettings &s) { s.covermodeCode = kFrontFirstSide, s.bothCovers = true; },
       "F1 B2 B3 K-"},
      {"BlankInterleave", [](JobSettings &s) { s.interleave = Interleave::BlankSheets; }, "B1 T- B2 T- B3 T-"},
      {"PrintedInterleave", [](JobSettings &s) { s.interleave = Interleave::PrintedSheets; }, "B1 T1 B2 T2 B3 T3"},
      {"InsertedSheet", [](JobSettings &s) { s.inserts = SheetInserts{InsertedSheet::PageOnFirstSide, "3"}; }, "B1 B2 I3"},
  };
  // The figure lies inside the first chunk, and across the end of it.
  for (size_t pageBytes : {700u, 1800u, 3900u}) {
    for (const Case &c : cases) {
      SheetDoc doc;
      doc.pageBytes = pageBytes;
      doc.figure = true;
      JobSettings s = sheetSettings(doc.pages);
      c.set(s);
      addCoverBlankPages(s, true, true);
      EXPECT_EQ(renderEngineJob(doc, s), c.rendered)
          << c.name << ", pages of " << pageBytes;
    }
  }
}

TEST(PageEngineStream, ExactChunkMultiplesLoseNothing) {
  for (size_t size : {kChunkBytes, 2 * kChunkBytes, 2 * kChunkBytes + 1}) {
    std::string body = "%%Page: 1 1\n" + std::string(size - 12 - 9, 'x') + "\nshowpage";
    ASSERT_EQ(body.size(), size);
    JobSettings s = sheetSettings(1);
    s.inserts = SheetInserts{InsertedSheet::Nothing, ""};  // rewriting on, nothing to insert
    EXPECT_EQ(runEngineOn(body, s), body) << size;
  }
}

}  // namespace
