// tavfilter_pcl on damaged input: forged page headers, truncated streams, random corruption,
// and a cancel (SIGTERM) in the middle of a page.
#include "support/pcl_filter_job.h"
#include "support/pcl_reader.h"
#include "support/raster_stream.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kSyncBytes = 4;

// A valid stream of one 1-bit page of width x height with a few marks.
std::string markedStream(unsigned width = 256, unsigned height = 64, unsigned bits = 1,
                         cups_cspace_t space = CUPS_CSPACE_K) {
  cups_page_header2_t h = rasterHeader(width, height, space, bits, 300);
  h.cupsCompression = 2;
  RasterPageData page = blankPage(h);
  for (unsigned y = 0; y < height; y += 3) page.rows[y][y % h.cupsBytesPerLine] = 0xA5;
  return writeRasterStream({page, page});
}

// Overwrites a 32-bit field of the first page header of an uncompressed stream.
void forge(std::string &stream, size_t fieldOffset, uint32_t value) {
  std::memcpy(stream.data() + kSyncBytes + fieldOffset, &value, 4);
}

TEST(RasterFaults, ForgedPageHeadersAreRefused) {
  struct Case {
    const char *what;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"zero width", offsetof(cups_page_header2_t, cupsWidth), 0},
      {"width beyond the line", offsetof(cups_page_header2_t, cupsWidth), 100000},
      {"short line", offsetof(cups_page_header2_t, cupsBytesPerLine), 2},
      {"zero line", offsetof(cups_page_header2_t, cupsBytesPerLine), 0},
      {"zero height", offsetof(cups_page_header2_t, cupsHeight), 0},
      {"huge height", offsetof(cups_page_header2_t, cupsHeight), 0x7FFFFFFF},
      {"depth 8 on a 1-bit line", offsetof(cups_page_header2_t, cupsBitsPerColor), 8},
      {"depth 0", offsetof(cups_page_header2_t, cupsBitsPerColor), 0},
      {"colour space beyond the enum", offsetof(cups_page_header2_t, cupsColorSpace), 0x62000001},
      {"duplex 2", offsetof(cups_page_header2_t, Duplex), 2},
      {"cut media 9", offsetof(cups_page_header2_t, CutMedia), 9},
  };
  for (const Case &c : cases) {
    std::string stream = markedStream();
    forge(stream, c.offset, c.value);
    PclFilterJob job;
    job.input = stream;
    ProgramResult r = job.run();
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << c.what;
    EXPECT_TRUE(r.out.ends_with("@PJL RDYMSG DISPLAY=\"\"\r\n\x1b%-12345X")) << c.what;
    EXPECT_EQ(r.out.find("\x1b*r1A"), std::string::npos) << c.what << ": no page of it is sent";
  }
}

// An orientation beyond the four turns is no reason to refuse the job: written as it stands,
// or left out when the job asks for rotation; any such page takes the landscape paper column.
TEST(RasterFaults, OrientationBeyondTheFourTurnsStillPrints) {
  const std::string landscapeA4 = "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t8138x5717Y";
  struct Case {
    uint32_t orientation;
    const char *options;
    std::string setUp;  // from the orientation slot to the paper command
  } cases[] = {
      {7, "", "\x1b&k12H\x1b&l7O" + landscapeA4},
      {0xFFFFFFFF, "", "\x1b&k12H\x1b&l4294967295O" + landscapeA4},
      {7, "a=1 Rotate=1", "\x1b&k12H" + landscapeA4},
      {4, "a=1 Rotate=1", "\x1b&k12H" + landscapeA4},
  };
  for (const Case &c : cases) {
    cups_page_header2_t h = rasterHeader(16, 4, CUPS_CSPACE_K, 1, 600, 595, 842);
    RasterPageData page = blankPage(h);
    page.rows[0] = {0xF0, 0x0F};
    std::string stream = writeRasterStream({page});
    forge(stream, offsetof(cups_page_header2_t, Orientation), c.orientation);
    PclFilterJob job;
    job.input = stream;
    job.options = c.options;
    ProgramResult r = job.run();
    EXPECT_EQ(r.status, 0) << c.orientation << "\n" << r.err;
    EXPECT_NE(r.out.find(c.setUp), std::string::npos) << c.orientation << " " << c.options;
    PclJob pcl = readPcl(r.out);
    ASSERT_EQ(pcl.pages.size(), 1u) << c.orientation;
    EXPECT_EQ(pcl.pages[0].rows[0], page.rows[0]) << c.orientation;
  }
}

TEST(RasterFaults, TruncatedStreamEndsThePageAndTheJob) {
  std::string stream = markedStream(256, 64);
  std::vector<RasterPageData> pages = readRasterStream(stream);
  // Cut inside the first page's rows.
  PclFilterJob job;
  job.input = stream.substr(0, stream.size() / 4);
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 0) << r.err;
  PclJob pcl = readPcl(r.out);
  ASSERT_EQ(pcl.pages.size(), 1u);
  EXPECT_TRUE(pcl.errors.empty());
  EXPECT_TRUE(r.out.ends_with("\x1b*rC\f!R!JOBT;EXIT;\x1b%-12345X@PJL EOJ NAME=\"Scan\"\r\n@PJL RDYMSG DISPLAY=\"\"\r\n\x1b%-12345X"));
  // The rows that arrived are there.
  EXPECT_EQ(pcl.pages[0].rows[0], pages[0].rows[0]);
}

TEST(RasterFaults, RandomCorruptionNeverCrashes) {
  std::mt19937 rng(11);
  const std::string streams[] = {markedStream(256, 64), markedStream(40, 20, 8), markedStream(30, 10, 8, CUPS_CSPACE_RGB),
                                 markedStream(64, 16, 2)};
  for (int round = 0; round < 40; ++round) {
    std::string stream = streams[round % 4];
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      size_t at = rng() % stream.size();
      // Mostly in the header, where the geometry lives.
      if (i % 2 == 0) at = kSyncBytes + rng() % sizeof(cups_page_header2_t);
      stream[at] = static_cast<char>(rng());
    }
    if (round % 5 == 0) stream.resize(rng() % stream.size());
    PclFilterJob job;
    job.input = stream;
    ProgramResult r = job.run();
    EXPECT_EQ(r.signal, 0) << "round " << round;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "round " << round;
  }
}

// Starts the filter with a pipe on standard input, so the test decides when data arrives.
struct LiveFilter {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::string output, errors;

  explicit LiveFilter(const PclFilterJob &job) {
    ProgramRun run = job.command();
    int i[2], o[2], e[2];
    if (pipe(i) || pipe(o) || pipe(e)) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(i[0], 0);
      dup2(o[1], 1);
      dup2(e[1], 2);
      for (int fd : {i[0], i[1], o[0], o[1], e[0], e[1]}) close(fd);
      for (const auto &name : run.unsetEnv) unsetenv(name.c_str());
      for (const auto &[name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char *> argv;
      for (const auto &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(run.path.c_str(), argv.data());
      _exit(127);
    }
    close(i[0]);
    close(o[1]);
    close(e[1]);
    in = i[1];
    out = o[0];
    err = e[0];
  }
  ~LiveFilter() {
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  void send(const std::string &bytes) { ASSERT_EQ(write(in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Reads standard error until it holds text (or 10 s pass).
  bool waitForError(const std::string &text) {
    for (int i = 0; i < 100 && errors.find(text) == std::string::npos; ++i) drain(100);
    return errors.find(text) != std::string::npos;
  }
  // Reads what is there from both outputs; a closed output is dropped (fd set to -1).
  void drain(int timeoutMs) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    if (out < 0 && err < 0) {
      usleep(timeoutMs * 1000);
      return;
    }
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buf[65536];
    for (int k = 0; k < 2; ++k) {
      if (!fds[k].revents) continue;
      int &fd = k == 0 ? out : err;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) (k == 0 ? output : errors).append(buf, n);
      else { close(fd); fd = -1; }
    }
  }
  // Exit status after both outputs are read to their end; -1 when it takes over 10 s.
  int finish() {
    for (int i = 0; i < 1000 && (out >= 0 || err >= 0); ++i) drain(10);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }
};

TEST(RasterFaults, CancelInTheMiddleOfAPageClosesItAndResets) {
  // A page of 400 rows; only the first 200 arrive before the cancel, and the input stays open.
  cups_page_header2_t h = rasterHeader(128, 400, CUPS_CSPACE_K, 1, 300);
  RasterPageData page = blankPage(h);
  for (auto &row : page.rows) row[0] = 0xFF;
  std::string stream = writeRasterStream({page});
  size_t cut = kSyncBytes + sizeof(cups_page_header2_t) + 200 * h.cupsBytesPerLine;

  PclFilterJob job;
  LiveFilter filter(job);
  filter.send(stream.substr(0, cut));
  ASSERT_TRUE(filter.waitForError("INFO: Printing page 1, 32% complete...")) << filter.errors;
  kill(filter.pid, SIGTERM);
  EXPECT_EQ(filter.finish(), 0) << filter.errors;
  const std::string end = std::string(600, '\0') + "\x1b*rC\f\x1b" "E";
  EXPECT_TRUE(filter.output.ends_with(end));
  EXPECT_EQ(filter.output.find("@PJL EOJ"), std::string::npos) << "a cancelled job has no trailer";
  PclJob pcl = readPcl(filter.output);
  ASSERT_EQ(pcl.pages.size(), 1u);
  EXPECT_GE(pcl.pages[0].transfers, 129);
}

}  // namespace
