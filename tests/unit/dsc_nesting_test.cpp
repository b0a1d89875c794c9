// Which parts of a document are embedded documents or counted data, however the document
// arrives in pieces.
#include "psfilter/dsc_nesting.h"

#include "common/byte_stream.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A document as lines, each marked as the job's own ('o') or embedded ('e').
struct Marked {
  std::string text;
  std::string expectedView;  // the text with the embedded lines zeroed
};

Marked mark(const std::vector<std::pair<char, std::string>> &lines) {
  Marked m;
  for (const auto &[kind, line] : lines) {
    m.text += line;
    m.expectedView += kind == 'e' ? std::string(line.size(), '\0') : line;
  }
  return m;
}

// The view of text fed in pieces of the given size.
std::string viewInPieces(const std::string &text, size_t piece) {
  DscNesting nesting;
  std::string view;
  for (size_t at = 0; at < text.size(); at += piece) view += nesting.searchView(text.substr(at, piece));
  return view;
}

void expectView(const Marked &m, const std::string &what) {
  for (size_t piece : {m.text.size() + 1, size_t{1}, size_t{2}, size_t{7}, size_t{40}})
    EXPECT_EQ(viewInPieces(m.text, piece), m.expectedView) << what << ", pieces of " << piece;
}

TEST(DscNesting, EmbeddedDocumentsNestToAnyDepth) {
  expectView(mark({{'o', "%%Page: 1 1\n"},
                   {'o', "%%BeginDocument: outer.eps\n"},
                   {'e', "%%Pages: 1\n"},
                   {'e', "%%BeginDocument: inner.eps\n"},
                   {'e', "%%BeginDocument\n"},
                   {'e', "%%Page: 2 2\n"},
                   {'e', "%%EndDocument\n"},
                   {'e', "%%Trailer\n"},
                   {'e', "%%EndDocument\n"},
                   {'e', "%%EOF\n"},
                   {'e', "%%EndDocument\n"},  // a closing comment goes with what it closes
                   {'o', "%%Page: 2 2\n"},
                   // Not nesting comments: other keywords that begin alike, a stray end.
                   {'o', "%%BeginDocumentation\n"},
                   {'o', "%%EndDocument\n"},
                   {'o', "%%Trailer\n"}}),
             "nested");
  // CR and CR LF line ends count like LF.
  expectView(mark({{'o', "%%BeginDocument: a\r"}, {'e', "%%Pages: 1\r\n"}, {'e', "%%EndDocument\r\n"},
                   {'o', "%%Pages: 3\r"}}),
             "CR line ends");
  // Lines ended by CR alone around counted data that holds an LF.
  expectView(mark({{'o', "%%BeginBinary: 3\r"}, {'e', "a\nb"}, {'o', "%%Page: 6 6\r"}, {'o', "%%BeginDocument\r"},
                   {'e', "%%Pages: 1\r"}, {'e', "%%EndDocument\n"}, {'o', "%%Trailer\r"}}),
             "CR lines and data");
}

TEST(DscNesting, CountedDataIsSkippedWhateverItHolds) {
  const std::string bytes = "(\n%%EndDocument\n%%Page: 3 3\r%%BeginData: 1 Lines\n)";
  expectView(mark({{'o', "%%BeginDocument: fig\n"},
                   {'e', "%%BeginData: " + std::to_string(bytes.size()) + " ASCII Bytes\n"},
                   {'e', bytes},
                   {'e', "\n%%EndData\n"},
                   {'e', "%%EOF\n"},
                   {'e', "%%EndDocument\n"},
                   {'o', "%%BeginData: 2 Hex Lines\r\n"},
                   {'e', "%%Page: 4 4\r\n"},
                   {'e', "%%EndDocument\n"},
                   {'o', "%%EndData\n"},
                   {'o', "%%BeginBinary: 9\n"},
                   {'e', "%%Trailer"},
                   {'o', "%%Pages: 3\n"},  // the data ends inside a line, which starts afresh
                   // Bytes are the default; a count that is not a number counts nothing.
                   {'o', "%%BeginData: 4\n"},
                   {'e', "%%Tr"},
                   {'o', "\n%%BeginData: x Lines\n"},
                   {'o', "%%Page: 5 5\n"},
                   {'o', "%%BeginData: 4z\n"},
                   {'o', "%%Trailer\n"}}),
             "counted data");
}

TEST(DscNesting, LongLinesAndHugeCountsKeepTheirPlace) {
  // A nesting comment only counts at the start of a line, however long the line before it.
  const std::string longLine = std::string(20000, 'x') + "%%BeginDocument: no\n";
  expectView(mark({{'o', longLine}, {'o', "%%Page: 1 1\n"}, {'o', "%%BeginDocument: " + std::string(300, 'n') + "\n"},
                   {'e', std::string(9000, 'y') + "\n"}, {'e', "%%EndDocument " + std::string(9000, 'z') + "\n"},
                   {'o', "%%BeginData: 99999999999999999999999 Binary Bytes\n"}, {'e', "%%Trailer\n%%EOF\n"}}),
             "long lines");

  DscNesting nesting;
  EXPECT_FALSE(nesting.embedded());
  nesting.feed("%%BeginDocument: a\n%%BeginDoc");
  EXPECT_TRUE(nesting.embedded());
  nesting.feed("ument: b\n%%EndDocument\n");
  EXPECT_TRUE(nesting.embedded());
  nesting.feed("%%EndDocument\n");
  EXPECT_FALSE(nesting.embedded());
  nesting.feed("%%BeginBinary: 3\n");
  EXPECT_TRUE(nesting.embedded());
  nesting.feed("abc");
  EXPECT_FALSE(nesting.embedded());
}

// The view of text followed from offset 0 with the claims a first pass found void.
std::string boundedView(const std::string &text, size_t piece) {
  DscNesting first;
  first.feed(text);
  DscClaims claims;
  claims.dataEnd = text.size();
  claims.falseOpenings = first.unfinishedClaims();
  std::sort(claims.falseOpenings.begin(), claims.falseOpenings.end());
  DscNesting nesting(&claims, 0);
  std::string view;
  for (size_t at = 0; at < text.size(); at += piece) view += nesting.searchView(text.substr(at, piece));
  return view;
}

TEST(DscNesting, ClaimsTheDocumentDoesNotKeepAreVoid) {
  // Openings never closed and counts past the end of the data class nothing as embedded once
  // the first pass has found them; kept claims stay as they are.
  const std::vector<std::pair<std::string, Marked>> cases = {
      {"unclosed", mark({{'o', "%%Page: 1 1\n"}, {'o', "%%BeginDocument: x\n"}, {'o', "%%Page: 2 2\n"}, {'o', "%%Trailer\n"}})},
      {"unclosed around a closed one",
       mark({{'o', "%%BeginDocument: a\n"}, {'o', "%%BeginDocument: b\n"}, {'e', "%%Page: 1 1\n"}, {'e', "%%EndDocument\n"},
             {'o', "%%Page: 2 2\n"}})},
      {"bytes past the end", mark({{'o', "%%BeginData: 99999999999 Binary Bytes\n"}, {'o', "%%Page: 2 2\n"}})},
      {"binary one byte too many", mark({{'o', "%%BeginBinary: 13\n"}, {'o', "%%Page: 2 2\n"}})},
      {"binary to the very end", mark({{'o', "%%BeginBinary: 12\n"}, {'e', "%%Page: 2 2\n"}})},
      {"lines past the end", mark({{'o', "%%BeginData: 5 Hex Lines\n"}, {'o', "%%Page: 2 2\n"}, {'o', "%%Trailer\n"}})},
      {"lines kept", mark({{'o', "%%BeginData: 1 Hex Lines\n"}, {'e', "%%Page: 2 2\n"}, {'o', "%%Trailer\n"}})},
  };
  for (const auto &[name, m] : cases)
    for (size_t piece : {m.text.size() + 1, size_t{1}, size_t{5}})
      EXPECT_EQ(boundedView(m.text, piece), m.expectedView) << name << ", pieces of " << piece;
}

TEST(DscNesting, LinesTakeTheShortPathToTheSameCourse) {
  // The pieces the line reader cuts, fed as lines and as bytes, leave the same state behind
  // every one of them: program lines counted as data, comments split over pieces, lines cut
  // inside counted bytes.
  const std::string longComment = "%%BeginDocument: " + std::string(9000, 'n') + "\n";
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"counted lines of program text",
       "x\n%%BeginData: 3 Hex Lines\n00\r\n%%BeginDocument\n11\r%%Page: 1 1\n%%BeginDocument\nmoveto\n"},
      {"embedded program text", "a\n%%BeginDocument: f\r\nb\rc\r\n\n%%EndDocument\r\nd\n%%EndDocument\n"},
      {"counted bytes ending inside a line", "%%BeginBinary: 5\nab\ncdef\ng\n%%BeginDocument\nh\n"},
      {"a comment longer than a piece", longComment + "y\n%%EndDocument\nz\n"},
      {"a comment keyword inside a long line", std::string(8190, 'x') + "%%BeginDocument\nq\n"},
      {"CR at a piece's end", std::string(8189, 'x') + "\r\n%%BeginDocument\r" + std::string(8189, 'y') + "\r"},
      {"no final line end", "%%BeginDocument\nlast"},
  };
  for (const auto &[name, text] : cases) {
    int fd = memfd_create("doc", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    LineReader reader(fd);
    DscNesting byLine, byBytes;
    size_t at = 0;
    for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) {
      byLine.feedLine(piece);
      byBytes.feed(piece);
      at += piece.size();
      ASSERT_EQ(byLine.embedded(), byBytes.embedded()) << name << ", after byte " << at;
      ASSERT_EQ(byLine.unfinishedClaims(), byBytes.unfinishedClaims()) << name << ", after byte " << at;
    }
    EXPECT_EQ(at, text.size()) << name;
    close(fd);
  }
}

}  // namespace
