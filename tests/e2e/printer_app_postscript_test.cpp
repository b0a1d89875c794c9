// The colour model in tavolen-printer-app: raster, JPEG and PDF documents become PostScript
// that goes through tavfilter's rewriting in-process; Ghostscript renders what the printer gets.
#include "support/ghostscript_render.h"
#include "support/printer_app.h"
#include "support/watermark_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Starts one shared printer app for the whole suite with a printer named Colour, and uses
// Ghostscript to render a two-page PostScript source into PWG raster, JPEG and PDF inputs in a
// scratch directory. The tests print these inputs through the app and then inspect the bytes the
// printer received, either as text or rendered back to pages. The app and the scratch directory
// are static, created in SetUpTestSuite and deleted in TearDownTestSuite, and SetUp skips or fails
// each test before it can use them. Tests that change a printer default set it back at their end,
// because later tests share the same printer.
class PrinterAppPostScript : public ::testing::Test {
 protected:
  static inline PrinterApp *app = nullptr;
  static inline ScratchDir *inputs = nullptr;

  static void SetUpTestSuite() {
    // Both pointers stay null here, so SetUp skips every test and the deletes in TearDownTestSuite
    // do nothing.
    if (!printerAppBuilt()) return;
    inputs = new ScratchDir;
    // No option file and no credentials of the machine count.
    app = new PrinterApp({{"TAVOLEN_OPTION_ROOT", inputs->file("options")}});
    // If the server did not start, no printer is added and no inputs are rendered; SetUp's
    // assertion then fails each test.
    if (!app->running()) return;
    app->addPrinter("Colour", "tavc3520");
    // Page one has text and a grey square from 72 to 222 points across and 100 to 250 up; page two
    // has text only. The raster test relies on this difference.
    std::string page = inputs->write("two-pages.ps",
                                     "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                                     "72 700 moveto (Page one) show 0.3 setgray 72 100 150 150 rectfill showpage\n"
                                     "72 700 moveto (Page two) show showpage\n");
    // Ghostscript's status is not checked here; a missing input shows up later as a failed job.
    auto gs = [&](const std::string &device, std::vector<std::string> extra, const std::string &out) {
      ProgramRun run{"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=a4",
                                     "-sDEVICE=" + device, "-sOutputFile=" + inputs->file(out)}};
      run.args.insert(run.args.end(), extra.begin(), extra.end());
      run.args.push_back(page);
      runProgram(run);
    };
    gs("pwgraster", {"-r50", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, "two-pages.pwg");
    // LastPage=1 keeps only page one, which is why the JPEG cases expect a single page.
    gs("jpeg", {"-r50", "-dLastPage=1"}, "page.jpg");
    gs("pdfwrite", {}, "two-pages.pdf");
  }
  static void TearDownTestSuite() {
    delete app;
    delete inputs;
  }
  // Runs before every test, so no test body dereferences a null app.
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    ASSERT_TRUE(app->running());
  }
};

TEST_F(PrinterAppPostScript, EveryDocumentKindCarriesTheWatermarkOnEveryPage) {
  struct Case {
    const char *name, *file, *format;
    std::vector<std::string> attributes;
    const char *text;  // the watermark text the document must define
    // Number of pages the render must show; the watermark must be drawn once on each of them.
    size_t pages;
    const char *user = "alice";
  };
  // In the JPEG case the expected text keeps the backslashes, because the parentheses are escaped
  // inside the PostScript string literal.
  const std::vector<Case> cases = {
      {"PWG raster, a standard text", "two-pages.pwg", "image/pwg-raster",
       {"ATTR keyword tavolen-watermark confidential", "ATTR keyword sides two-sided-long-edge"}, "CONFIDENTIAL", 2},
      {"JPEG, a text of the user's own", "page.jpg", "image/jpeg",
       {"ATTR text tavolen-watermark-text \"Top (Secret)\""}, "Top \\(Secret\\)", 1,
       // As in the CUPS filter, a custom text counts for users the system knows.
       "root"},
      {"PDF through pdftops", "two-pages.pdf", "application/pdf", {"ATTR keyword tavolen-watermark draft"}, "DRAFT", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first means the output holds only this case's job.
    app->clearOutput("Colour");
    PrinterApp::Job job = app->print("Colour", inputs->file(c.file), c.format, c.attributes, c.user);
    ASSERT_EQ(job.state, "completed") << job.submitted << job.message << app->log();
    std::string output = app->output("Colour");
    // tavfilter's PJL header came first, then the document with the PPD's feature code.
    EXPECT_TRUE(output.starts_with("\x1b%-12345X")) << output.substr(0, 200);
    EXPECT_NE(output.find("@PJL SET USERNAME"), std::string::npos) << output.substr(0, 600);
    std::string document = postScriptOf(output);
    // The watermark text is uppercased: the keyword confidential must appear as CONFIDENTIAL.
    EXPECT_NE(document.find(std::string("/WMTEXT (") + c.text + ") def"), std::string::npos);
    WatermarkProbe probe = probeWatermark(document);
    EXPECT_TRUE(probe.drawn.clean()) << probe.drawn.messages;
    ASSERT_EQ(probe.drawn.pages.size(), c.pages) << probe.drawn.messages;
    // For two pages this is {1, 1}: no page may be watermarked twice or not at all.
    EXPECT_EQ(probe.draws, std::vector<int>(c.pages, 1));
    // Each page's centre must differ by more than 1% between the render with the watermark and the
    // render without it.
    for (size_t page = 0; page < c.pages; ++page)
      EXPECT_GT(centreChange(probe.drawn.pages[page], probe.undrawn.pages[page]), 0.01) << "page " << page + 1;
  }
}

TEST_F(PrinterAppPostScript, TheRasterPagesArriveAsTheyWereSent) {
  app->clearOutput("Colour");
  PrinterApp::Job job = app->print("Colour", inputs->file("two-pages.pwg"), "image/pwg-raster", {});
  ASSERT_EQ(job.state, "completed") << job.message << app->log();
  RenderResult rendered = renderPostScript(postScriptOf(app->output("Colour")), 20);
  ASSERT_TRUE(rendered.clean()) << rendered.messages;
  ASSERT_EQ(rendered.pages.size(), 2u);
  // Page one has a dark square low on the left (72..222 points across, 100..250 up), page two
  // none: the image is neither upside down nor lost.
  const GrayPage &one = rendered.pages[0], &two = rendered.pages[1];
  // Scales A4 points (595 by 842) to pixels and flips y, because pixel rows count down from the
  // top. The box spans 90..200 across and 120..230 up, inside the square with a margin. At 595
  // pixels wide, sx is 1 and the rows run from 612 to 722.
  auto box = [](const GrayPage &p) {
    double sx = p.width / 595.0, sy = p.height / 842.0;
    return p.darkFraction(static_cast<int>(90 * sx), static_cast<int>((842 - 230) * sy), static_cast<int>(200 * sx),
                          static_cast<int>((842 - 120) * sy), 160);
  };
  // An image that was upside down or lost would leave this box light on page one.
  EXPECT_GT(box(one), 0.8);
  EXPECT_LT(box(two), 0.05);
}

TEST_F(PrinterAppPostScript, APrinterDefaultForAVendorAttributeAppliesToJobsWithoutIt) {
  // A printer default for a vendor attribute, used by jobs that name no watermark.
  ProgramResult r = app->setDefaults("Colour", {"ATTR keyword tavolen-watermark-default proof"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  app->clearOutput("Colour");
  PrinterApp::Job job = app->print("Colour", inputs->file("page.jpg"), "image/jpeg", {});
  ASSERT_EQ(job.state, "completed") << job.message;
  EXPECT_NE(postScriptOf(app->output("Colour")).find("/WMTEXT (PROOF) def"), std::string::npos);
  // The job's own choice still wins over the default.
  app->clearOutput("Colour");
  // The job's none removes the watermark entirely, so no /WMTEXT definition may appear.
  job = app->print("Colour", inputs->file("page.jpg"), "image/jpeg", {"ATTR keyword tavolen-watermark none"});
  ASSERT_EQ(job.state, "completed") << job.message;
  EXPECT_EQ(postScriptOf(app->output("Colour")).find("/WMTEXT"), std::string::npos);
  // Resetting the default keeps the other tests sharing this printer free of the proof watermark.
  r = app->setDefaults("Colour", {"ATTR keyword tavolen-watermark-default none"});
  ASSERT_EQ(r.status, 0) << r.out;
}

// Covers, inserted and interleaved sheets asked through the vendor attributes, for every kind of
// document: the sheets tavfilter adds show as blank pages between the document's.
TEST_F(PrinterAppPostScript, CoversInsertsAndInterleavingAddTheSheetsAsked) {
  // Each page fills 50..545 by 50..792 points at 0.2 grey, so a document page always renders dark
  // and an added sheet renders blank.
  std::string document = inputs->write("dark-pages.ps",
                                       "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
                                       "0.2 setgray 50 50 495 742 rectfill showpage\n%%Page: 2 2\n"
                                       "0.2 setgray 50 50 495 742 rectfill showpage\n%%EOF\n");
  struct Case {
    const char *name;
    std::vector<std::string> attributes;
    std::string sheets;  // "D" a document page, "-" a blank sheet
    const char *code;    // feature code the document must carry, or none
    // An empty file selects the dark PostScript pages written above.
    std::string file = "", format = "application/postscript";  // no file: the dark pages
  };
  const std::vector<Case> cases = {
      {"blank front cover from tray 2",
       {"ATTR keyword tavolen-covers front-blank", "ATTR keyword tavolen-cover-source tray-2"}, "-DD",
       "/MediaPosition 2"},
      {"blank sheet inserted before page 2",
       {"ATTR name tavolen-insert-pages 2", "ATTR keyword tavolen-insert-kind blank",
        "ATTR keyword tavolen-insert-source tray-3"},
       "D-D", "/MediaPosition 3"},
      {"blank sheet after every page", {"ATTR keyword tavolen-interleave blank-sheet"}, "D-D-", nullptr},
      {"nothing asked", {}, "DD", nullptr},
      {"PWG raster pages after a blank cover", {"ATTR keyword tavolen-covers front-blank"}, "-DD", nullptr,
       inputs->file("two-pages.pwg"), "image/pwg-raster"},
      {"PDF pages with a blank sheet after each", {"ATTR keyword tavolen-interleave blank-sheet"}, "D-D-", nullptr,
       inputs->file("two-pages.pdf"), "application/pdf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    app->clearOutput("Colour");
    PrinterApp::Job job = app->print("Colour", c.file.empty() ? document : c.file, c.format, c.attributes);
    ASSERT_EQ(job.state, "completed") << job.submitted << job.message << app->log();
    std::string postscript = postScriptOf(app->output("Colour"));
    // Cases with no code skip this check and compare only the sheet sequence.
    if (c.code) {
      EXPECT_NE(postscript.find(c.code), std::string::npos) << c.code;
    }
    RenderResult rendered = renderPostScript(postscript, 20);
    ASSERT_TRUE(rendered.clean()) << rendered.messages;
    std::string sheets;
    // A page counts as a document page when more than 0.1% of its pixels are darker than 200.
    for (const GrayPage &page : rendered.pages) sheets += page.darkFraction(200) > 0.001 ? 'D' : '-';
    EXPECT_EQ(sheets, c.sheets);
  }
}

// Colour and grey adjustments asked as levels reach the printer as the PPD's choices would:
// PJL variables for colour, a transfer function for grey.
TEST_F(PrinterAppPostScript, AdjustmentLevelsBecomeThePrintersSettings) {
  struct Case {
    const char *name;
    std::vector<std::string> attributes;
    std::vector<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {"colour lightness and saturation",
       {"ATTR keyword print-color-mode color", "ATTR integer tavolen-color-lightness 6",
        "ATTR integer tavolen-color-saturation -4"},
       {"@PJL SET TLIGHTNESS=6.000000\n", "@PJL SET TSATURATION=-4.000000\n"}, {"TCONTRAST"}},
      {"grey lightness", {"ATTR keyword print-color-mode monochrome", "ATTR integer tavolen-gray-lightness 4"},
       {"%%BeginFeature: *GammaCorrection: (Brightness 40 Contrast 0)"}, {"TLIGHTNESS"}},
      {"a level the PPD does not have", {"ATTR keyword print-color-mode color", "ATTR integer tavolen-color-lightness 3"},
       {}, {"TLIGHTNESS"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    app->clearOutput("Colour");
    PrinterApp::Job job = app->print("Colour", inputs->file("page.jpg"), "image/jpeg", c.attributes);
    ASSERT_EQ(job.state, "completed") << job.submitted << job.message << app->log();
    std::string output = app->output("Colour");
    for (const std::string &text : c.present) EXPECT_NE(output.find(text), std::string::npos) << text;
    for (const std::string &text : c.absent) EXPECT_EQ(output.find(text), std::string::npos) << text;
  }
  // A level as the printer's default, set as the web interface sets it.
  auto setDefault = [&](const std::string &level) {
    ProgramResult r = app->setDefaults("Colour", {"ATTR integer tavolen-gray-contrast-default " + level});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  };
  // The expected strings scale the level by ten: grey lightness 4 gave Brightness 40, so contrast
  // 6 is expected as Contrast 60.
  setDefault("6");
  app->clearOutput("Colour");
  PrinterApp::Job job = app->print("Colour", inputs->file("page.jpg"), "image/jpeg", {"ATTR keyword print-color-mode monochrome"});
  ASSERT_EQ(job.state, "completed") << job.message;
  EXPECT_NE(app->output("Colour").find("(Brightness 0 Contrast 60)"), std::string::npos);
  // Sets the contrast default back to 0 so later jobs on the shared printer are not affected.
  setDefault("0");
}

}  // namespace
