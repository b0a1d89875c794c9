// The monochrome models in tavolen-printer-app: PWG raster and JPEG pages through PAPPL's raster
// callbacks and our PCL encoder in-process. The printer must get exactly the bytes tavfilter_pcl
// writes for the same page and the same choices made the CUPS way.
#include "support/pcl_filter_job.h"
#include "support/pcl_reader.h"
#include "support/printer_app.h"
#include "support/private_cupsd.h"
#include "support/raster_stream.h"

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <tuple>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// (ipptool takes finishings as numbers only.)

// Two pages of 8-bit grey as ink amounts (0 white): a ramp band, a solid block and blank rows,
// so the halftoner, the compressor and the blank-row skips all have work.
std::vector<std::vector<std::vector<uint8_t>>> inkPages(unsigned width, unsigned height) {
  std::vector<std::vector<std::vector<uint8_t>>> pages(2, std::vector<std::vector<uint8_t>>(height, std::vector<uint8_t>(width, 0)));
  for (unsigned y = height / 10; y < height / 4; ++y)
    for (unsigned x = 0; x < width; ++x) pages[0][y][x] = static_cast<uint8_t>(x * 255 / width);
  for (unsigned y = height / 2; y < height / 2 + height / 8; ++y)
    for (unsigned x = width / 5; x < width / 2; ++x) pages[1][y][x] = 255;
  return pages;
}

ssize_t appendBytes(void *context, unsigned char *bytes, size_t length) {
  static_cast<std::string *>(context)->append(reinterpret_cast<char *>(bytes), length);
  return static_cast<ssize_t>(length);
}

// The pages as an IPP client sends them: PWG raster, sGray (255 white), A5 at 300 dpi.
std::string pwgRaster(const std::vector<std::vector<std::vector<uint8_t>>> &pages, unsigned resolution) {
  std::string stream;
  cups_raster_t *raster = cupsRasterOpenIO(appendBytes, &stream, CUPS_RASTER_WRITE_PWG);
  for (const auto &rows : pages) {
    cups_page_header2_t h;
    cupsRasterInitPWGHeader(&h, pwgMediaForPWG("iso_a5_148x210mm"), "sgray_8", static_cast<int>(resolution),
                            static_cast<int>(resolution), "two-sided-long-edge", "normal");
    h.cupsHeight = static_cast<unsigned>(rows.size());
    for (const auto &row : rows) {
      std::vector<uint8_t> light(row.size());
      for (size_t x = 0; x < row.size(); ++x) light[x] = static_cast<uint8_t>(255 - row[x]);
      if (&row == &rows.front()) cupsRasterWriteHeader2(raster, &h);
      cupsRasterWritePixels(raster, light.data(), static_cast<unsigned>(light.size()));
    }
  }
  cupsRasterClose(raster);
  return stream;
}

// The same pages as CUPS would hand them to tavfilter_pcl for the PPD choices named in the
// test: ink amounts (K), the PPD's A5 in whole points, its media position and type numbers and
// PackBits, the copies in every page header.
std::string cupsRaster(const std::vector<std::vector<std::vector<uint8_t>>> &pages, unsigned resolution,
                       unsigned mediaPosition, unsigned mediaType, unsigned copies) {
  std::vector<RasterPageData> data;
  for (const auto &rows : pages) {
    RasterPageData page;
    page.header = rasterHeader(static_cast<unsigned>(rows.front().size()), static_cast<unsigned>(rows.size()),
                               CUPS_CSPACE_K, 8, resolution, 421, 595);
    page.header.MediaPosition = mediaPosition;
    page.header.cupsMediaType = mediaType;
    page.header.cupsCompression = 2;
    page.header.NumCopies = copies;
    page.rows = rows;
    data.push_back(page);
  }
  return writeRasterStream(data);
}

// The pages as a PPD queue renders them: its imageable area only (12-point margins, so 50
// pixels at 300 dpi; the A5 area "12 12 409 583" is 1654 x 2379 pixels).
std::vector<std::vector<std::vector<uint8_t>>> printableArea(const std::vector<std::vector<std::vector<uint8_t>>> &pages) {
  std::vector<std::vector<std::vector<uint8_t>>> cropped;
  for (const auto &rows : pages) {
    cropped.emplace_back();
    for (size_t y = 50; y < 50 + 2379; ++y) cropped.back().emplace_back(rows[y].begin() + 50, rows[y].begin() + 50 + 1654);
  }
  return cropped;
}

size_t firstDifference(const std::string &a, const std::string &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

class PrinterAppRaster : public ::testing::Test {
 protected:
  static inline PrinterApp *app = nullptr;
  static inline ScratchDir *inputs = nullptr;

  static void SetUpTestSuite() {
    if (!printerAppBuilt()) return;
    inputs = new ScratchDir;
    app = new PrinterApp({{"TAVOLEN_OPTION_ROOT", inputs->file("options")}});
    if (!app->running()) return;
    app->addPrinter("Finisher", "tavm4020");
    app->addPrinter("Office", "tavm3540");
  }
  static void TearDownTestSuite() {
    delete app;
    delete inputs;
  }
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    ASSERT_TRUE(app->running());
  }
};

TEST_F(PrinterAppRaster, TheSameBytesAsTavfilterPclForTheSamePagesAndChoices) {
  struct Case {
    const char *printer, *ppd;
    std::vector<std::string> ipp;  // what the IPP client asks for
    std::string cupsOptions;       // the same, as a CUPS queue's options
    unsigned resolution, mediaPosition, mediaType, copies;
  };
  const std::vector<Case> cases = {
      {"Finisher", "tavm4020.ppd",
       {"ATTR keyword media iso_a5_148x210mm", "ATTR keyword sides two-sided-long-edge", "ATTR integer copies 2",
        "ATTR enum finishings 20,74"  /* staple-top-left, punch-dual-left */, "ATTR resolution printer-resolution 300dpi",
        "ATTR collection media-col { MEMBER keyword media-source tray-2 MEMBER keyword media-type stationery "
        "MEMBER collection media-size { MEMBER integer x-dimension 14800 MEMBER integer y-dimension 21000 } }"},
       "Duplex=DuplexNoTumble PageSize=A5 InputSlot=Tray2 MediaType=Plain ColorModel=Gray Resolution=300dpi "
       "Stpl=Front Pnch=2Hole",
       300, 2, 1, 2},
      {"Office", "tavm3540.ppd",
       {"ATTR keyword media iso_a5_148x210mm", "ATTR keyword sides two-sided-short-edge",
        "ATTR enum finishings 22"  /* staple-top-right */, "ATTR resolution printer-resolution 300dpi",
        "ATTR enum print-quality 3"},
       "Duplex=DuplexTumble PageSize=A5 ColorModel=Gray Resolution=300dpi TCEcoprint=ON Stpl=Rear", 300, 0, 100, 1},
  };
  auto pages = inkPages(1748, 2480);
  std::string pwg = inputs->write("pages.pwg", pwgRaster(pages, 300));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.printer);
    app->clearOutput(c.printer);
    PrinterApp::Job job = app->print(c.printer, pwg, "image/pwg-raster", c.ipp);
    ASSERT_EQ(job.state, "completed") << job.submitted << job.message << app->log();
    std::string fromApp = app->output(c.printer);

    PclFilterJob filter;
    filter.queue = c.printer;
    filter.jobId = std::to_string(job.id);
    filter.title = "Quarterly report";
    filter.copies = std::to_string(c.copies);
    filter.options = c.cupsOptions;
    filter.ppd = std::string(TAV_BINARY_DIR) + "/ppd/" + c.ppd;
    filter.input = cupsRaster(printableArea(pages), c.resolution, c.mediaPosition, c.mediaType, c.copies);
    ProgramResult fromFilter = filter.run();
    ASSERT_EQ(fromFilter.status, 0) << fromFilter.err;

    size_t at = firstDifference(fromApp, fromFilter.out);
    EXPECT_TRUE(fromApp == fromFilter.out) << "first difference at byte " << at << " of " << fromApp.size() << " / "
                                           << fromFilter.out.size() << ": app \""
                                           << fromApp.substr(at > 40 ? at - 40 : 0, 120) << "\" filter \""
                                           << fromFilter.out.substr(at > 40 ? at - 40 : 0, 120) << "\"";
    // And the job is what was asked: two pages of the printable area, duplex, the finishing.
    PclJob decoded = readPcl(fromApp);
    EXPECT_TRUE(decoded.errors.empty());
    ASSERT_EQ(decoded.pages.size(), 2u);
    EXPECT_EQ(decoded.pages[0].width, 1654);
    EXPECT_EQ(decoded.pages[0].height, 2379);
    EXPECT_NE(decoded.pjl.find("@PJL SET DUPLEX=ON"), std::string::npos);
  }
}

TEST_F(PrinterAppRaster, JpegPagesAreHalftonedWithTheMediaAndFinishingAsked) {
  app->clearOutput("Finisher");
  PrinterApp::Job job = app->print("Finisher", app->greyBlockJpeg(), "image/jpeg",
                                   {"ATTR enum finishings 93" /* fold-half */, "ATTR keyword media iso_a4_210x297mm"});
  ASSERT_EQ(job.state, "completed") << job.message << app->log();
  PclJob decoded = readPcl(app->output("Finisher"));
  EXPECT_TRUE(decoded.errors.empty());
  ASSERT_EQ(decoded.pages.size(), 1u);
  EXPECT_NE(decoded.pcl.find("!R!BLFD0;EXIT;"), std::string::npos);  // fold in half
  double density = dotDensity(decoded.pages[0]);
  EXPECT_GT(density, 0.05);  // the grey block printed as dots,
  EXPECT_LT(density, 0.5);   // not as a solid page
}

// Where the black pixels of a page are, in millimetres from the top left of what the printer got.
struct InkBox {
  double left = 0, top = 0, width = 0, height = 0;
};

InkBox inkBox(const PclPage &page) {
  int x0 = page.width, y0 = -1, x1 = -1, y1 = -1;
  for (int y = 0; y < static_cast<int>(page.rows.size()); ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] & (0x80 >> (x % 8))) {
        if (y0 < 0) y0 = y;
        y1 = y;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
  double mm = 25.4 / page.resolution;
  return {x0 * mm, y0 * mm, (x1 - x0 + 1) * mm, (y1 - y0 + 1) * mm};
}

// The same PDF through a PPD queue of a private cupsd (Ghostscript renders the imageable area,
// tavfilter_pcl encodes it) and through the application: the ink lands on the same spot.
TEST(PrinterAppRasterPlacement, APdfLandsWhereThePpdQueuePutsIt) {
  if (!printerAppBuilt() || !programBuilt("tavfilter_pcl")) GTEST_SKIP() << "tavolen-printer-app not built";
  ScratchDir inputs;
  std::string page = inputs.write("block.ps", "%!PS\n0 setgray 100 400 200 150 rectfill showpage\n");
  std::string pdf = inputs.file("block.pdf");
  ASSERT_EQ(runProgram({"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=a4",
                                        "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, page}}).status, 0);
  chmod(inputs.path.c_str(), 0755);

  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.running());
  ASSERT_TRUE(cupsd.addQueue("Office", std::string(TAV_BINARY_DIR) + "/ppd/tavm3540.ppd"));
  PrintedJob queued = cupsd.print("Office", pdf, {"media=A4"});
  ASSERT_EQ(queued.state, "completed") << cupsd.errorLog().substr(0, 3000);

  PrinterApp app({{"TAVOLEN_OPTION_ROOT", inputs.file("options")}});
  ASSERT_TRUE(app.running());
  ASSERT_TRUE(app.addPrinter("Office", "tavm3540"));
  PrinterApp::Job job = app.print("Office", pdf, "application/pdf", {"ATTR keyword media iso_a4_210x297mm"});
  ASSERT_EQ(job.state, "completed") << job.message << app.log();

  PclJob fromQueue = readPcl(queued.output), fromApp = readPcl(app.output("Office"));
  ASSERT_EQ(fromQueue.pages.size(), 1u);
  ASSERT_EQ(fromApp.pages.size(), 1u);
  const PclPage &expected = fromQueue.pages[0], &actual = fromApp.pages[0];
  EXPECT_EQ(actual.resolution, expected.resolution);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  InkBox want = inkBox(expected), got = inkBox(actual);
  // 200 x 150 points of ink, 100 points from the left edge and 292 from the top, less the margin.
  EXPECT_NEAR(want.width, 200 * 25.4 / 72, 1.0);
  for (auto [a, b, what] : {std::tuple{got.left, want.left, "left"}, {got.top, want.top, "top"},
                            {got.width, want.width, "width"}, {got.height, want.height, "height"}})
    EXPECT_NEAR(a, b, 1.0) << what;
}

// A printer on a socket that takes nothing until told: the job stalls in the middle of a page.
class StalledPrinter {
 public:
  StalledPrinter() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;  // a small window, so the job blocks early
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(address.sin_port);
  }
  ~StalledPrinter() {
    if (connection_ >= 0) close(connection_);
    close(listener_);
  }
  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  bool connected(int seconds) {
    pollfd p{listener_, POLLIN, 0};
    if (connection_ < 0 && poll(&p, 1, seconds * 1000) == 1) connection_ = accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
  }
  // Takes everything until the application closes the connection (at most seconds).
  std::string drain(int seconds) {
    std::string data;
    char buffer[65536];
    for (pollfd p{connection_, POLLIN, 0}; poll(&p, 1, seconds * 1000) == 1;) {
      ssize_t n = read(connection_, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }

 private:
  int listener_ = -1, connection_ = -1, port_ = 0;
};

TEST(PrinterAppRasterCancel, ACancelInTheMiddleOfAPageClosesItAndResetsWithoutTheTrailer) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  PrinterApp app;
  ASSERT_TRUE(app.running());
  StalledPrinter printer;
  ASSERT_EQ(app.command({"add", "-d", "Stalled", "-m", "tavm4020", "-v", printer.uri()}).status, 0);
  // Pages of noise: neither the halftoner nor the compressor can make them small, and more of
  // them than the socket buffers hold.
  std::mt19937 random(7);
  std::vector<std::vector<std::vector<uint8_t>>> pages(8, std::vector<std::vector<uint8_t>>(2480, std::vector<uint8_t>(1748)));
  for (auto &page : pages)
    for (auto &row : page)
      for (uint8_t &pixel : row) pixel = static_cast<uint8_t>(random());
  std::string pwg = app.dir().write("noise.pwg", pwgRaster(pages, 300));
  std::string submit = app.dir().write("submit.test",
      "{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
      " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
      " ATTR name requesting-user-name \"alice\"\n ATTR mimeMediaType document-format \"image/pwg-raster\"\n"
      " GROUP job-attributes-tag\n ATTR keyword media iso_a5_148x210mm\n"
      " ATTR resolution printer-resolution 300dpi\n FILE \"" + pwg + "\"\n}\n");
  ProgramRun run{"/usr/bin/ipptool", {"ipptool", "-tv", app.uri("Stalled"), submit}};
  run.env["HOME"] = app.dir().path;
  StartedProgram client(run, true);  // answered only when the streamed job has ended

  ASSERT_TRUE(printer.connected(60)) << app.log();
  const std::string getJobs =
      "{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
      " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
      " ATTR keyword which-jobs all\n ATTR keyword requested-attributes job-id,job-state\n}\n";
  std::smatch match;
  std::string jobs;
  ASSERT_TRUE(eventually([&] {
    jobs = app.ipptool("Stalled", getJobs).out;
    return std::regex_search(jobs, match, std::regex(R"(job-id \(integer\) = (\d+)\s+job-state \(enum\) = processing)"));
  }, 60)) << jobs;
  const std::string id = match[1];
  // Let it fill the socket buffers and stall.
  sleep(2);
  ProgramResult cancel = app.ipptool("Stalled",
      "{\n OPERATION Cancel-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
      " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n ATTR integer job-id " + id +
      "\n ATTR name requesting-user-name \"alice\"\n STATUS successful-ok\n}\n");
  ASSERT_EQ(cancel.status, 0) << cancel.out << cancel.err;

  std::string output = printer.drain(120);
  client.wait(120);
  EXPECT_TRUE(eventually([&] {
    return app.ipptool("Stalled", getJobs).out.find("job-state (enum) = canceled") != std::string::npos;
  }, 30));
  // The page ends as tavfilter_pcl ends a cancelled one, and the printer is reset; no trailer.
  const std::string end = std::string(600, '\0') + "\x1b*rC\f\x1b" "E";
  EXPECT_TRUE(output.ends_with(end)) << output.size() << " bytes";
  EXPECT_EQ(output.find("@PJL EOJ"), std::string::npos) << "a cancelled job has no trailer";
  PclJob decoded = readPcl(output);
  ASSERT_GE(decoded.pages.size(), 1u);
  EXPECT_LT(decoded.pages.size(), pages.size()) << "the pages after the cancelled one never start";
  EXPECT_EQ(decoded.pages[0].width, 1654);  // the printable area of A5 at 300 dpi
}

}  // namespace
