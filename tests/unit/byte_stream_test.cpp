// The line reader must cut a job into exactly the pieces cupsFileGetLine gives.
#include "common/byte_stream.h"
#include "support/run_program.h"

#include <cups/file.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

std::vector<std::string> cupsPieces(const std::string &path) {
  std::vector<std::string> pieces;
  cups_file_t *f = cupsFileOpen(path.c_str(), "r");
  char buf[8192];
  size_t n;
  while ((n = cupsFileGetLine(f, buf, sizeof buf)) > 0) pieces.emplace_back(buf, n);
  cupsFileClose(f);
  return pieces;
}

std::vector<std::string> ourPieces(const std::string &path) {
  std::vector<std::string> pieces;
  int fd = open(path.c_str(), O_RDONLY);
  LineReader reader(fd);
  for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) pieces.emplace_back(piece);
  close(fd);
  return pieces;
}

std::string longRun(size_t n, char c = 'x') { return std::string(n, c); }

TEST(LineReader, YieldsTheSamePiecesAsCupsFileGetLine) {
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"empty", ""},
      {"plain lines", "a\nbb\n\nccc\n"},
      {"no final line end", "a\nlast"},
      {"CR alone and CR LF", "a\rb\r\nc\n\rd\r\r\n"},
      {"zero bytes inside", std::string("ab\0cd\n\0\n", 8)},
      {"8190 bytes then LF", longRun(8190) + "\nz\n"},
      {"8189 bytes then CR LF", longRun(8189) + "\r\nz\n"},
      {"8190 bytes then CR LF", longRun(8190) + "\r\nz\n"},
      {"8191 bytes then LF", longRun(8191) + "\n"},
      {"CR at piece end, LF in next piece", longRun(8189) + "\r" + "\n" + longRun(20000) + "\n"},
      {"long line over several pieces", longRun(30000) + "\nend"},
      {"CR as last byte", "abc\r"},
      {"lines across the read block", longRun(65530) + "\r\n" + longRun(70000, 'y') + "\r"},
  };
  ScratchDir dir;
  for (const auto &[name, content] : cases) {
    std::string path = dir.write("case", content);
    EXPECT_EQ(ourPieces(path), cupsPieces(path)) << name;
  }
}

TEST(LineReader, MatchesCupsOnRandomAwkwardInput) {
  std::mt19937 rng(7);
  const char alphabet[] = {'a', '\r', '\n', '\0', 'b'};
  ScratchDir dir;
  for (int round = 0; round < 20; ++round) {
    std::string content;
    size_t size = 1000 + rng() % 150000;
    while (content.size() < size) {
      if (rng() % 50 == 0) content += longRun(rng() % 9000);
      content.push_back(alphabet[rng() % (round % 2 ? 5 : 3)]);
    }
    std::string path = dir.write("random", content);
    ASSERT_EQ(ourPieces(path), cupsPieces(path)) << "round " << round;
  }
}

TEST(LineReader, RawReadContinuesAfterTheLastPiece) {
  ScratchDir dir;
  std::string path = dir.write("raw", "first\nsecond part\n");
  int fd = open(path.c_str(), O_RDONLY);
  LineReader reader(fd);
  EXPECT_EQ(reader.next(), "first\n");
  char buf[64];
  size_t n = reader.read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "second part\n");
  EXPECT_TRUE(reader.next().empty());
  close(fd);
}

TEST(FdWriter, ReportsAFailedWrite) {
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  FdWriter writer(fd);
  writer.write(std::string(100000, 'x'));
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.failed());
  close(fd);
}

TEST(FdWriter, EmptyPiecesWithoutABufferWriteNothing) {
  // The empty line at the end of the spool is a view without data.
  ScratchDir dir;
  int fd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    FdWriter writer(fd);
    writer.write("a");
    writer.write(std::string_view());
    writer.write("b");
    EXPECT_TRUE(writer.flush());
  }
  close(fd);
  EXPECT_EQ(readFile(dir.file("out")), "ab");
}

}  // namespace
