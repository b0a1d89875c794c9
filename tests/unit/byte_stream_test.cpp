// The line reader must cut a job into exactly the pieces cupsFileGetLine gives.
#include "common/byte_stream.h"
#include "support/run_program.h"

#include <cerrno>
#include <cups/file.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

// These are the expected pieces: cupsFileGetLine with an 8192-byte buffer. Each piece is taken
// with its returned length, so zero bytes inside a line are kept.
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
  // An empty piece ends this loop as the end of the file.
  for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) pieces.emplace_back(piece);
  close(fd);
  return pieces;
}

std::string longRun(size_t n, char c = 'x') { return std::string(n, c); }

// Line lengths sit just under the 8192-byte buffer of cupsPieces, so a line end may or may not fit
// into the same piece. The last case puts a CR LF at bytes 65530 and 65531.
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
  // The fixed seed makes every run build the same inputs.
  std::mt19937 rng(7);
  const char alphabet[] = {'a', '\r', '\n', '\0', 'b'};
  ScratchDir dir;
  for (int round = 0; round < 20; ++round) {
    std::string content;
    size_t size = 1000 + rng() % 150000;
    while (content.size() < size) {
      // About one step in fifty adds a run of up to 8999 'x', so long lines cross the 8192-byte
      // buffer.
      if (rng() % 50 == 0) content += longRun(rng() % 9000);
      // Even rounds draw only 'a', CR and LF. Odd rounds add the zero byte and 'b'; for round 3, 3
      // % 2 is 1, so the index is taken mod 5.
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
  // A raw read must carry on right after the last piece, here giving the 12 bytes of the second
  // line.
  size_t n = reader.read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "second part\n");
  EXPECT_TRUE(reader.next().empty());
  close(fd);
}

TEST(LineReader, PositionAndReadAtFollowTheFile) {
  ScratchDir dir;
  std::string path = dir.write("raw", std::string("first\nsec\0nd\n", 13) + "rest");
  int fd = open(path.c_str(), O_RDONLY);
  LineReader reader(fd);
  reader.next();
  // The first line is 6 bytes, so the position is 6; reading 3 raw bytes then moves it to 9.
  EXPECT_EQ(reader.position(), 6u);
  char buf[64];
  EXPECT_EQ(reader.read(buf, 3), 3u);
  EXPECT_EQ(reader.position(), 9u);
  // Reading back by offset leaves the reader where it was.
  EXPECT_EQ(reader.readAt(6, buf, sizeof buf), 11);
  // From offset 6 to the end there are 7 bytes of the second line and 4 of "rest", 11 in all,
  // including the zero byte.
  EXPECT_EQ(std::string(buf, 11), std::string("sec\0nd\nrest", 11));
  // next() resumes at 9, where the raw read left off, not at readAt's offset.
  EXPECT_EQ(reader.next(), std::string_view("\0nd\n", 4));
  close(fd);
}

// The stop callbacks are lambdas with no captures, so they count their calls through this global,
// which each test resets before use.
int stopQuestions = 0;

TEST(LineReader, BlockedReadAsksWhetherToStop) {
  // A pipe whose writer stays open and silent: without the stop question the read never ends.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "line\n", 5), 5);
  LineReader reader(p[0]);
  stopQuestions = 0;
  // The callback answers no twice and yes from the third call on.
  reader.stopWhen([] { return ++stopQuestions > 2; });
  std::vector<std::string> pieces;
  for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) pieces.emplace_back(piece);
  EXPECT_EQ(pieces, std::vector<std::string>{"line\n"});
  // A read that was stopped reports as failed, yet the loop still ends on an empty piece.
  EXPECT_TRUE(reader.failed());
  EXPECT_GT(stopQuestions, 2);
  close(p[0]);
  close(p[1]);
}

TEST(FdWriter, BlockedWriteAsksWhetherToStop) {
  // A full pipe that nobody reads.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The pipe is non-blocking only while it is being filled, so the loop ends when the pipe is full
  // instead of hanging. Once it is blocking again, the writer's write would wait.
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  const std::string fill(4096, 'f');
  while (write(p[1], fill.data(), fill.size()) > 0) {}
  fcntl(p[1], F_SETFL, 0);
  FdWriter writer(p[1]);
  stopQuestions = 0;
  writer.stopWhen([] { return ++stopQuestions > 2; });
  writer.write(std::string(1 << 20, 'x'));
  EXPECT_FALSE(writer.flush());
  // A stop requested by the callback shows as ECANCELED.
  EXPECT_EQ(writer.errorNumber(), ECANCELED);
  close(p[0]);
  close(p[1]);
}

TEST(ByteStream, StopIsAskedWhileDataFlows) {
  // Neither side ever blocks here, so no wait asks the question: each read and write must.
  int zero = open("/dev/zero", O_RDONLY);
  int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(zero, 0);
  ASSERT_GE(null, 0);
  LineReader reader(zero);
  stopQuestions = 0;
  reader.stopWhen([] { return ++stopQuestions > 5; });
  size_t pieces = 0;
  while (pieces < 1000 && !reader.next().empty()) ++pieces;
  EXPECT_TRUE(reader.failed());
  EXPECT_GT(pieces, 5u);
  EXPECT_LT(pieces, 1000u);

  FdWriter writer(null);
  stopQuestions = 0;
  writer.stopWhen([] { return ++stopQuestions > 5; });
  const std::string block(1 << 16, 'x');
  for (int i = 0; i < 10; ++i) writer.write(block);
  EXPECT_FALSE(writer.flush());
  EXPECT_EQ(writer.errorNumber(), ECANCELED);
  close(zero);
  close(null);
}

TEST(FdWriter, ReportsAFailedWrite) {
  // Every write to /dev/full fails with ENOSPC.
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
    // A default string_view has a null data pointer and size zero.
    writer.write(std::string_view());
    writer.write("b");
    EXPECT_TRUE(writer.flush());
  }
  close(fd);
  EXPECT_EQ(readFile(dir.file("out")), "ab");
}

}  // namespace
