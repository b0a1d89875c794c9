// tavfilter's rewriting of real pstops output, checked by rendering the result with Ghostscript.
#include "common/credentials.h"
#include "support/ghostscript_render.h"
#include "support/tavfilter_job.h"
#include "support/watermark_probe.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

const std::string kPpd = fixture("tavolen-features.ppd");

// The printing system's own PostScript pre-filter run on a document with the queue's PPD.
std::string pstops(const std::string &document, const std::string &options) {
  ProgramRun r;
  r.path = "/usr/lib/cups/filter/pstops";
  r.args = {"Office", "42", "root", "Quarterly report", "1", options};
  r.input = readFile(document);
  r.env = {{"PPD", kPpd}};
  ProgramResult result = runProgram(r);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// pstops on a document given as text.
std::string pstopsText(const std::string &document, const std::string &options) {
  ScratchDir dir;
  return pstops(dir.write("document.ps", document), options);
}

std::string reportDocument() { return std::string(TAV_SOURCE_DIR) + "/samples/report.ps"; }

// pstops and then tavfilter with the same options, as the queue's filter chain runs them.
std::string filterChain(TavfilterJob &job, const std::string &document, const std::string &options) {
  job.ppd = kPpd;
  job.options = options;
  job.input = pstops(document, options);
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

RenderResult render(const std::string &job, int resolution = 20) {
  RenderResult result = renderPostScript(postScriptOf(job), resolution);
  EXPECT_TRUE(result.clean()) << result.messages;
  return result;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

Box darkBox(const GrayPage &page) {
  Box b;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.at(x, y) < 128) b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x),
                               b.y1 = std::max(b.y1, y);
  return b;
}

std::string blankPage() { return fixture("blank-page.ps"); }

TEST(WatermarkRendering, CentredTextStandsOnThePageCentre) {
  TavfilterJob job;
  RenderResult r = render(filterChain(job, blankPage(), "Wren=true Watermark=Draft"));
  ASSERT_EQ(r.pages.size(), 1u);
  const GrayPage &page = r.pages[0];
  Box box = darkBox(page);
  ASSERT_GT(box.x1, 0) << "no watermark drawn";
  EXPECT_NEAR((box.x0 + box.x1) / 2.0, page.width / 2.0, 4);
  EXPECT_NEAR((box.y0 + box.y1) / 2.0, page.height / 2.0, 8);
  EXPECT_GT(box.width(), box.height());

  // Without the switch the page stays blank, even with the PPD's watermark feature.
  TavfilterJob off;
  RenderResult blank = render(filterChain(off, blankPage(), "Watermark=Draft"));
  ASSERT_EQ(blank.pages.size(), 1u);
  EXPECT_EQ(blank.pages[0].darkFraction(), 0.0);
}

TEST(WatermarkRendering, TiledTextCoversThePage) {
  TavfilterJob job;
  RenderResult r = render(filterChain(job, blankPage(), "Wren=true Watermark=DraftTiled"));
  ASSERT_EQ(r.pages.size(), 1u);
  const GrayPage &page = r.pages[0];
  // Every quarter of the page carries text.
  const int w = page.width, h = page.height;
  for (auto [x0, y0] : {std::pair{0, 0}, {w / 2, 0}, {0, h / 2}, {w / 2, h / 2}})
    EXPECT_GT(page.darkFraction(x0, y0, x0 + w / 2, y0 + h / 2), 0.02) << x0 << "," << y0;
}

TEST(WatermarkRendering, ScreenedTextSetsOnlyPartOfTheDots) {
  TavfilterJob solidJob, screenedJob, tiledJob;
  // At 72 dpi a dot of the 32-point pattern cell is one device pixel.
  RenderResult solid = render(filterChain(solidJob, blankPage(), "Wren=true Watermark=Draft"), 72);
  RenderResult screened = render(filterChain(screenedJob, blankPage(), "Wren=true Watermark=DraftScreened"), 72);
  RenderResult tiled =
      render(filterChain(tiledJob, blankPage(), "Wren=true Watermark=DraftScreenedTiled"), 72);
  ASSERT_EQ(solid.pages.size(), 1u);
  ASSERT_EQ(screened.pages.size(), 1u);
  ASSERT_EQ(tiled.pages.size(), 1u);
  double solidDots = solid.pages[0].darkFraction(), screenedDots = screened.pages[0].darkFraction();
  EXPECT_GT(screenedDots, 0.2 * solidDots);
  EXPECT_LT(screenedDots, 0.7 * solidDots);
  // Centred like the solid text, its baseline a quarter of the size (18 points) lower.
  Box a = darkBox(solid.pages[0]), b = darkBox(screened.pages[0]);
  EXPECT_NEAR(a.x0, b.x0, 3);
  EXPECT_NEAR(b.y1 - a.y1, 18, 3);
  const GrayPage &t = tiled.pages[0];
  EXPECT_GT(t.darkFraction(0, 0, t.width, t.height / 4), 0.01);
  EXPECT_GT(t.darkFraction(0, t.height * 3 / 4, t.width, t.height), 0.01);
}

TEST(WatermarkRendering, ASizeTheSetupNeverGaveStillDrawsAndWarns) {
  // A queue whose PPD has no watermark choices (or an older one) leaves WMSIZE unset; a
  // document may set something that is no size. No PostScript error, the text on the page.
  struct Case {
    std::string name, setupCode;
    bool warned, drawn;
  };
  const std::vector<Case> cases = {
      {"none", "/WMTEXT (DRAFT) def\n", true, true},
      {"none, tiled", "/WMTEXT (DRAFT) def /WMFLAG 2 def\n", true, true},
      {"zero", "/WMTEXT (DRAFT) def\n/WMSIZE 0 def\n", false, true},
      {"not a number", "/WMTEXT (DRAFT) def\n/WMSIZE (large) def\n", false, true},
      {"negative, tiled", "/WMTEXT (DRAFT) def\n/WMSIZE -5 def /WMFLAG 2 def\n", false, true},
      // No width to step by: tiling it would never end.
      {"empty text, tiled", "/WMFLAG 2 def\n", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TavfilterJob job;
    job.options = "Wren=True";
    job.input = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n" +
                c.setupCode + "%%EndSetup\n%%Page: 1 1\nshowpage\n%%Trailer\n%%EOF\n";
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("WARNING: The job's setup gives the watermark no size") != std::string::npos, c.warned) << r.err;
    RenderResult page = render(r.out);
    ASSERT_EQ(page.pages.size(), 1u);
    EXPECT_EQ(page.pages[0].darkFraction() > 0.005, c.drawn);
    // A centred text fits the sheet, clear of its edges.
    if (!c.drawn || c.setupCode.find("WMFLAG 2") != std::string::npos) continue;
    Box box = darkBox(page.pages[0]);
    EXPECT_GT(box.x0, 0);
    EXPECT_LT(box.x1, page.pages[0].width - 1);
    EXPECT_GT(box.y0, 0);
    EXPECT_LT(box.y1, page.pages[0].height - 1);
  }
}

TEST(WatermarkRendering, CustomTextEndingInABackslashPrintsOnEveryPath) {
  // CUPS pushes a custom text for the PPD's code without escaping a backslash: "(B\)" leaves
  // the string open. The shipped PPD's code closes it by itself; the filter closes it for a PPD
  // whose code cannot (a queue made before, here the code as it was).
  const std::string shipped = std::string(TAV_BINARY_DIR) + "/ppd/tavc3520.ppd";
  const std::string options = "Wren=True Wtxt=Custom.B\\\\";
  ProgramRun chain;
  chain.path = "/usr/lib/cups/filter/pstops";
  chain.args = {"Office", "42", "root", "Quarterly report", "1", options};
  chain.input = readFile(blankPage());
  chain.env = {{"PPD", shipped}};
  ProgramResult pstopsRun = runProgram(chain);
  ASSERT_EQ(pstopsRun.status, 0) << pstopsRun.err;
  ASSERT_NE(pstopsRun.out.find("(B\\)\n"), std::string::npos) << "CUPS escapes the backslash now";
  // The PPD's code alone, as a printer without the filter would run it.
  RenderResult ppdOnly = renderPostScript(pstopsRun.out);
  EXPECT_TRUE(ppdOnly.clean()) << ppdOnly.messages;

  std::string oldCode = pstopsRun.out;
  const size_t code = oldCode.find("(B\\)\n%)\npop\n");
  ASSERT_NE(code, std::string::npos);
  oldCode.replace(code, 8, "(B\\)\n");
  for (const std::string &input : {pstopsRun.out, oldCode}) {
    TavfilterJob job;
    job.ppd = shipped;
    job.options = options;
    job.input = input;
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/WMTEXT (B\\\\) def\n"), std::string::npos);
    RenderResult page = render(r.out);
    ASSERT_EQ(page.pages.size(), 1u);
    EXPECT_GT(page.pages[0].darkFraction(250), 0.001);  // the two letters in the PPD's grey
  }
}

TEST(WatermarkRendering, LandscapeJobsTurnTheText) {
  TavfilterJob job;
  RenderResult r = render(filterChain(
      job, blankPage(),
      "Wren=true Watermark=Draft com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat."
      "PMOrientation..n.=2"));
  ASSERT_EQ(r.pages.size(), 1u);
  Box box = darkBox(r.pages[0]);
  ASSERT_GT(box.x1, 0);
  EXPECT_GT(box.height(), 2 * box.width());
}

TEST(WatermarkRendering, CustomTextReplacesTheStandardOneAndIsEscaped) {
  TavfilterJob standard, custom, hostile;
  Box draft = darkBox(render(filterChain(standard, blankPage(), "Wren=true Watermark=Draft")).pages.at(0));

  std::string out = filterChain(custom, blankPage(), "Wren=true Watermark=Draft Wtxt=Custom.I");
  EXPECT_NE(out.find("/WMTEXT (I) def\n"), std::string::npos);
  EXPECT_EQ(out.find("/WMTEXT (DRAFT) def"), std::string::npos);
  Box narrow = darkBox(render(out).pages.at(0));
  EXPECT_LT(narrow.width() * 3, draft.width());

  // A text that would end the PostScript string early, or leave it open, stays one string.
  hostile.optionFile("CustomWatermarkSet=x) def (y\\\n");
  std::string escaped = filterChain(hostile, blankPage(), "Wren=true Watermark=Draft");
  EXPECT_NE(escaped.find("/WMTEXT (x\\) def \\(y\\\\) def\n"), std::string::npos);
  Box wide = darkBox(render(escaped).pages.at(0));
  EXPECT_GT(wide.width(), narrow.width());
}

// A two-page document whose prolog defines pageEnd, which each page calls.
std::string twoPages(const std::string &prolog, const std::string &creator = "") {
  std::string doc = "%!PS-Adobe-3.0\n" + creator + "%%Pages: 2\n%%EndComments\n%%BeginProlog\n" + prolog +
                    "%%EndProlog\n%%BeginSetup\n%%EndSetup\n";
  for (int page = 1; page <= 2; ++page)
    doc += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
           "\n/Helvetica 12 selectfont 72 720 moveto (Page) show pageEnd\n";
  return doc + "%%Trailer\n%%EOF\n";
}

TEST(WatermarkRendering, EveryPageEndDrawsItOnce) {
  ScratchDir dir;
  ProgramResult cairo = runProgram({"/usr/bin/pdftocairo", {"pdftocairo", "-ps", std::string(TAV_SOURCE_DIR) +
                                                            "/samples/report.pdf", dir.file("cairo.ps")}});
  ASSERT_EQ(cairo.status, 0) << "pdftocairo (poppler-utils) is needed: " << cairo.err;
  struct Case {
    std::string name, document;
    std::vector<int> draws;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"plain showpage", twoPages("/pageEnd {showpage} def\n"), {1, 1}, false},
      // Ghostscript's own PostScript binds showpage into its procedures.
      {"bound showpage", twoPages("/pageEnd {showpage} bind def\n"), {1, 1}, false},
      {"systemdict showpage", twoPages("/pageEnd {systemdict /showpage get exec} def\n"), {1, 1}, false},
      {"spooler's page end", twoPages("userdict/ESPshowpage/showpage load put\n/pageEnd {ESPshowpage} def\n"),
       {1, 1}, false},
      {"page end with a copy", twoPages("/pageEnd {copypage erasepage showpage} def\n"), {1, 1, 1, 1}, false},
      {"application page ends",
       twoPages("/QXEndPage{showpage}def\n/bu{}def\n/endp{\n/x 1 def\npm restore\nshowpage}def\n/pgrs{\nsave\n"
                "restore}def\n/pageEnd {/pm save def pgrs endp} def\n",
                "%%Creator: an application\n"),
       {1, 1}, false},
      {"cairo", readFile(dir.file("cairo.ps")), {1, 1, 1}, false},
      // Its own EndPage replaces the hook: a plain showpage still draws the watermark...
      {"own EndPage, plain showpage",
       twoPages("<</EndPage {exch pop 2 ne} bind>> setpagedevice\n/pageEnd {showpage} def\n"), {1, 1}, true},
      // ... a bound one cannot, and the job says so.
      {"own EndPage, bound showpage",
       twoPages("<</EndPage {exch pop 2 ne} bind>> setpagedevice\n/pageEnd {showpage} bind def\n"), {0, 0}, true},
  };
  for (const Case &c : cases) {
    TavfilterJob job;
    job.ppd = kPpd;
    job.options = "Wren=true Watermark=Draft";
    job.input = pstopsText(c.document, job.options);
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    WatermarkProbe probe = probeWatermark(postScriptOf(r.out));
    EXPECT_TRUE(probe.drawn.clean()) << c.name << probe.drawn.messages;
    // A document's own EndPage also hides the probe's page ends; then the calls are counted
    // for the whole job.
    if (c.warned)
      EXPECT_EQ(probe.totalDraws, std::accumulate(c.draws.begin(), c.draws.end(), 0)) << c.name;
    else
      EXPECT_EQ(probe.draws, c.draws) << c.name;
    size_t pages = c.draws.size();
    ASSERT_EQ(probe.drawn.pages.size(), pages) << c.name;
    for (size_t page = 0; page < pages; ++page) {
      double change = centreChange(probe.drawn.pages[page], probe.undrawn.pages[page]);
      if (c.draws[page] > 0)
        EXPECT_GT(change, 0.01) << c.name << " page " << page + 1;
      else
        EXPECT_EQ(change, 0.0) << c.name << " page " << page + 1;
    }
    bool warned = r.err.find("WARNING: The document sets its own page end procedure (EndPage); the watermark may "
                             "be missing from its pages\n") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.name << r.err;
  }
}

TEST(WatermarkRendering, Latin1LettersPrintAndOthersBecomeQuestionMarks) {
  TavfilterJob plain, accented;
  Box u = darkBox(render(filterChain(plain, blankPage(), "Wren=true Watermark=Draft Wtxt=Custom.U"), 72).pages.at(0));
  std::string out = filterChain(accented, blankPage(), "Wren=true Watermark=Draft Wtxt=Custom.\xc3\x9c\xe2\x82\xac");
  EXPECT_NE(out.find("/WMTEXT (\xdc?) def\n"), std::string::npos);
  Box umlaut = darkBox(render(out, 72).pages.at(0));
  ASSERT_GT(u.x1, 0);
  ASSERT_GT(umlaut.x1, 0) << "the letter printed nothing";
  // The same letter with its dieresis above it, and a question mark beside it.
  EXPECT_EQ(umlaut.y1, u.y1);
  EXPECT_LT(umlaut.y0, u.y0 - 5);
  EXPECT_GT(umlaut.width(), u.width() + 20);
}

TEST(WatermarkRendering, TextWiderThanThePageIsScaledToFit) {
  TavfilterJob wide;
  std::string text(63, 'W');
  RenderResult r = render(filterChain(wide, blankPage(), "Wren=true Watermark=Draft Wtxt=Custom." + text));
  ASSERT_EQ(r.pages.size(), 1u);
  const GrayPage &page = r.pages[0];
  Box box = darkBox(page);
  ASSERT_GT(box.x1, 0) << "no watermark drawn";
  // Inside the quarter-inch margins (5 pixels at 20 dpi), and still across most of the page.
  EXPECT_GE(box.x0, 4);
  EXPECT_LE(box.x1, page.width - 5);
  EXPECT_GT(box.width(), page.width * 3 / 4);
  EXPECT_NEAR((box.x0 + box.x1) / 2.0, page.width / 2.0, 3);
}

// The mean grey of the first page's 0.5 patch and the second page's 0.2 patch (at 20 dpi).
std::pair<double, double> patchGreys(const std::string &options) {
  TavfilterJob job;
  RenderResult r = render(filterChain(job, reportDocument(), options));
  EXPECT_EQ(r.pages.size(), 3u);
  if (r.pages.size() < 2) return {-1, -1};
  return {r.pages[0].mean(25, 100, 70, 118), r.pages[1].mean(88, 112, 120, 146)};
}

TEST(MonochromeAdjustment, TransferTextLightensAndDarkens) {
  auto [plainHalf, plainFifth] = patchGreys("ColorModel=Gray");
  EXPECT_NEAR(plainHalf, 127.5, 3);
  EXPECT_NEAR(plainFifth, 51, 3);
  // Brightness +5 adds a quarter, -5 takes it away.
  EXPECT_NEAR(patchGreys("ColorModel=Gray Madj=true Malt=5").first, 191, 3);
  EXPECT_NEAR(patchGreys("ColorModel=Gray Madj=true Malt=-5").first, 64, 3);
  // Contrast +5 (factor 1.4375) keeps mid-grey and darkens the dark patch.
  auto [half, fifth] = patchGreys("ColorModel=Gray Madj=true Mact=5");
  EXPECT_NEAR(half, 127.5, 3);
  EXPECT_NEAR(fifth, 255 * 0.06875, 3);
}

TEST(MonochromeAdjustment, ApplicationPageEndRestoresTheTransferAroundShowpage) {
  // A producer whose page end restores its page save before showpage.
  const std::string document =
      "%!PS-Adobe-3.0\n%%Creator: Tavolen test suite\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n"
      "/bp {/pgsave save def} def\n/ep {pgsave restore showpage} def\n%%EndProlog\n%%BeginSetup\n"
      "%%EndSetup\n%%Page: 1 1\nbp 0.5 setgray 0 0 595 842 rectfill ep\n"
      "%%Page: 2 2\nbp 0.5 setgray 0 0 595 842 rectfill ep\n%%Trailer\n%%EOF\n";
  TavfilterJob job;
  job.options = "ColorModel=Gray Madj=true Malt=5";
  job.input = document;
  job.ppd = kPpd;
  ProgramResult out = job.run();
  ASSERT_EQ(out.status, 0);
  EXPECT_NE(out.out.find("/ep{pgsave restore TPDLBASE begin SHOWPAGE end}def\n"), std::string::npos);
  RenderResult r = render(out.out);
  ASSERT_EQ(r.pages.size(), 2u);
  for (const GrayPage &page : r.pages) EXPECT_NEAR(page.mean(10, 10, 100, 100), 191, 3);
}

TEST(DocumentRewrite, HeldAccountedDuplexJobFromPstopsComesOutAndRenders) {
  const CredentialSettings keys = readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  TavfilterJob job;
  job.optionFile("CustomWatermarkSet=Secret\nAccessCode=" + *encryptCredential("4711", keys) +
                 "\nPrivatePrint=1\nCustomBox=3\nCustomBoxPassword=" + *encryptCredential("pw)9", keys) +
                 "\nCustomAccountID=77(1)\n");
  const std::string options =
      "Wren=true Watermark=Draft ColorModel=Gray Madj=true Malt=5 TCCollate1=AccessCode Duplex=DuplexTumble "
      "CvrM=Tray2 BackCvrM=Tray3 Pmed=Tray4 Tmed=Tray5";
  std::string out = filterChain(job, reportDocument(), options);
  std::string doc = postScriptOf(out);

  EXPECT_NE(doc.find("/WMTEXT (Secret) def\n"), std::string::npos);
  EXPECT_EQ(doc.find("(DRAFT)"), std::string::npos);
  // The mailbox wins over private print; its password is one PostScript string.
  EXPECT_NE(doc.find("%%BeginFeature: *TCCollate1 None\n"), std::string::npos);
  EXPECT_NE(doc.find("dup /HoldKey (pw\\)9) put dup /Destination [3] put <</Collate true /CollateDetails "
                     "UICollateDetails>> setpagedevice\n%%EndFeature\n} stopped cleartomark\n"),
            std::string::npos);
  EXPECT_NE(doc.find("%%BeginFeature: *TvManagment Custom\n(77\\(1\\)) statusdict /setmanagementnumber get "
                     "exec\n%%EndFeature\n} stopped cleartomark\n"),
            std::string::npos);
  // Mailbox with duplex and no booklet: short-edge duplex.
  EXPECT_NE(doc.find("%%BeginFeature: *Duplex DuplexTumble\nstatusdict begin true setduplexmode true settumble "
                     "end\n%%EndFeature\n"),
            std::string::npos);
  // Covers, inserts and interleaving are off: their blocks are emptied.
  for (const char *feature : {"CvrM", "BackCvrM", "Pmed", "Tmed"})
    EXPECT_EQ(doc.find(std::string("*") + feature + " Tray"), std::string::npos) << feature;
  EXPECT_NE(doc.find("[{\n%%BeginFeature:\n%%EndFeature\n} stopped cleartomark\n"), std::string::npos);
  EXPECT_NE(doc.find("TPDLBASE /PageDevice currentpagedevice put\n%%EndSetup\n"), std::string::npos);

  RenderResult r = render(out);
  ASSERT_EQ(r.pages.size(), 3u);
  EXPECT_NEAR(r.pages[0].mean(24, 100, 44, 118), 191, 3);  // lightened patch, left of the watermark
  for (const GrayPage &page : r.pages) EXPECT_GT(page.darkFraction(0, 90, page.width, 140), 0.0);
}

TEST(DocumentRewrite, CoverMediaFromTheSetupReachTheirSheets) {
  TavfilterJob job;
  std::string out = filterChain(job, reportDocument(),
                                "CvrM=Tray2 BackCvrM=Tray3 TvCoverModeValue=5 ColorModel=Gray Madj=true Malt=5");
  std::string doc = postScriptOf(out);
  // The setup keeps the cover features' frames; their media code moves to the cover sheets.
  EXPECT_NE(doc.find("%%BeginFeature: *CvrM Tray2\n%%EndFeature\n"), std::string::npos);
  size_t setupEnd = doc.find("%%EndSetup\n");
  size_t front = doc.find("%front cover\n<</MediaPosition 2>> setpagedevice\n");
  size_t back = doc.find("%back cover\n<</MediaPosition 3>> setpagedevice\n");
  ASSERT_NE(front, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(setupEnd, front);
  EXPECT_LT(front, doc.find("%%Page: 1 1"));
  EXPECT_LT(doc.find("%%Page: 2 2"), back);
  RenderResult r = render(out);
  // Three one-sided pages: the last on the back cover sheet, with no blank sheet before it.
  EXPECT_EQ(r.pages.size(), 3u);
}

}  // namespace
