// The watermark through the paths an office's jobs take: a private CUPS scheduler turns PDF,
// text and images into PostScript with either renderer a queue may use (Ghostscript, the
// default, or poppler's pdftops), pstops and tavfilter follow, and Ghostscript renders what the
// printer would receive, with the watermark's drawing calls counted page by page.
#include "support/private_cupsd.h"
#include "support/watermark_probe.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string shippedPpd(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/ppd/" + name; }

// A 240 x 120 grey ramp as a binary PGM image.
std::string rampImage() {
  const int width = 240, height = 120;
  std::string image = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.push_back(static_cast<char>(x * 255 / width));
  return image;
}

// The desktop's producers: PDF through either renderer, a cairo PDF, text and an image.
struct Input {
  std::string name, file;
  size_t pages;
};
struct Renderer {
  std::string queue, mark;  // the mark the renderer leaves in the PostScript it writes
};
const std::vector<Renderer> kRenderers = {{"Office", "%%Creator: GPL Ghostscript"},
                                          {"Poppler", "%Produced by poppler pdftops"}};

class WatermarkPaths : public ::testing::Test {
 protected:
  static inline ScratchDir *inputs = nullptr;
  static inline ScratchDir *options = nullptr;
  static inline PrivateCupsd *cupsd = nullptr;

  // One scheduler for the whole table: a queue made the ordinary way, and one told to render
  // PDF with poppler.
  static void SetUpTestSuite() {
    inputs = new ScratchDir;
    options = new ScratchDir;  // an empty option-file root: no option file of the machine counts
    chmod(options->path.c_str(), 0755);
    cupsd = new PrivateCupsd({{"TAVOLEN_OPTION_ROOT", options->path}});
    if (!cupsd->running()) return;
    cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"));
    cupsd->addQueue("Poppler", shippedPpd("tavc3520.ppd"), {"-o", "pdftops-renderer-default=pdftops"});
    inputs->write("letter.txt", "Dear colleagues,\nthe watermark prints on text jobs too.\n\fPage two.\n");
    inputs->write("ramp.pgm", rampImage());
    // A PDF as cairo writes it (printing from GTK applications makes these).
    runProgram({"/usr/bin/pdftocairo", {"pdftocairo", "-pdf", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf",
                                        inputs->file("cairo.pdf")}});
  }
  static void TearDownTestSuite() {
    delete cupsd;
    delete options;
    delete inputs;
  }
  void SetUp() override { ASSERT_TRUE(cupsd->running()) << readFile(cupsd->dir().file("logs/cupsd.out")); }

  static std::vector<Input> desktopProducers();
};

TEST_F(WatermarkPaths, EveryPageOfEveryProducerAndRendererCarriesItOnce) {
  ASSERT_TRUE(fs::exists(inputs->file("cairo.pdf"))) << "pdftocairo (poppler-utils) is needed";
  const std::vector<Input> producers = desktopProducers();
  const std::vector<Renderer> &renderers = kRenderers;
  for (const Renderer &renderer : renderers) {
    for (const Input &input : producers) {
      SCOPED_TRACE(input.name + " through " + renderer.queue);
      PrintedJob job = cupsd->print(renderer.queue, input.file, {"Wren=True", "Wtxt=Draft"});
      ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
      std::string document = postScriptOf(job.output);
      EXPECT_NE(document.find(renderer.mark), std::string::npos) << document.substr(0, 600);
      WatermarkProbe probe = probeWatermark(document);
      EXPECT_TRUE(probe.drawn.clean()) << probe.drawn.messages;
      ASSERT_EQ(probe.drawn.pages.size(), input.pages);
      ASSERT_EQ(probe.undrawn.pages.size(), input.pages);
      EXPECT_EQ(probe.draws, std::vector<int>(input.pages, 1));
      for (size_t page = 0; page < input.pages; ++page)
        EXPECT_GT(centreChange(probe.drawn.pages[page], probe.undrawn.pages[page]), 0.01) << "page " << page + 1;
    }
  }
  // None of these documents brings a page end of its own.
  EXPECT_EQ(cupsd->errorLog().find("WARNING: The document sets its own page end"), std::string::npos);
}

std::vector<Input> WatermarkPaths::desktopProducers() {
  return {{"PDF", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf", 3},
          {"cairo PDF", inputs->file("cairo.pdf"), 3},
          {"text", inputs->file("letter.txt"), 2},
          {"image", inputs->file("ramp.pgm"), 1}};
}

TEST_F(WatermarkPaths, InterleavedPrintedCopyOfEveryProducerAndRenderer) {
  // Each page is followed by its copy from another tray, with the watermark once on each:
  // Ghostscript's own PostScript defines a page's objects as the page runs, so a copy that
  // reran them stopped the job on page 1.
  ASSERT_TRUE(fs::exists(inputs->file("cairo.pdf"))) << "pdftocairo (poppler-utils) is needed";
  for (const Renderer &renderer : kRenderers) {
    for (const Input &input : desktopProducers()) {
      SCOPED_TRACE(input.name + " through " + renderer.queue);
      PrintedJob job = cupsd->print(renderer.queue, input.file, {"TvIntLvValue=2", "Tmed=Tray3", "Wren=True", "Wtxt=Draft"});
      ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
      const std::string document = postScriptOf(job.output);
      EXPECT_NE(document.find(renderer.mark), std::string::npos) << document.substr(0, 600);
      EXPECT_NE(document.find("/MediaPosition 3"), std::string::npos);
      WatermarkProbe probe = probeWatermark(document);
      EXPECT_TRUE(probe.drawn.clean()) << probe.drawn.messages;
      ASSERT_EQ(probe.drawn.pages.size(), 2 * input.pages) << probe.drawn.messages;
      EXPECT_EQ(probe.draws, std::vector<int>(2 * input.pages, 1));
      // The copy shows what its page shows.
      for (size_t page = 0; page < input.pages; ++page) {
        const GrayPage &original = probe.drawn.pages[2 * page], &copy = probe.drawn.pages[2 * page + 1];
        EXPECT_EQ(original.pixels, copy.pixels) << "page " << page + 1;
        EXPECT_GT(original.darkFraction(250), 0.001) << "page " << page + 1;
      }
    }
  }
}

TEST_F(WatermarkPaths, SwitchedOnAloneItPrintsThePpdDefaultText) {
  PrintedJob job = cupsd->print("Office", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf", {"Wren=True"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string document = postScriptOf(job.output);
  EXPECT_NE(document.find("/WMTEXT (CONFIDENTIAL) def\n"), std::string::npos);
  WatermarkProbe probe = probeWatermark(document);
  ASSERT_EQ(probe.drawn.pages.size(), 3u) << probe.drawn.messages;
  EXPECT_EQ(probe.draws, std::vector<int>(3, 1));
  EXPECT_GT(centreChange(probe.drawn.pages[2], probe.undrawn.pages[2]), 0.01);

  // A text chosen without switching the watermark on prints nothing.
  PrintedJob off = cupsd->print("Office", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf", {"Wtxt=Draft"});
  ASSERT_EQ(off.state, "completed") << cupsd->errorLog();
  WatermarkProbe none = probeWatermark(postScriptOf(off.output));
  EXPECT_EQ(none.draws, std::vector<int>(3, 0));
}

TEST_F(WatermarkPaths, CustomUtf8TextArrivesAsLatin1) {
  PrintedJob job = cupsd->print("Office", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf",
                                {"Wren=True", "Wtxt=\"Custom.F\xc3\xbcr M\xc3\xbcller \xe2\x82\xac\""});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string document = postScriptOf(job.output);
  EXPECT_NE(document.find("/WMTEXT (F\xfcr M\xfcller ?) def\n"), std::string::npos);
  WatermarkProbe probe = probeWatermark(document);
  EXPECT_TRUE(probe.drawn.clean()) << probe.drawn.messages;
  EXPECT_EQ(probe.draws, std::vector<int>(3, 1));
}

}  // namespace
