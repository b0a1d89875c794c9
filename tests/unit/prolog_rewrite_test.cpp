/*
 * Tests rewriteProlog. It copies the document from just after %%EndComments up to %%BeginSetup and
 * takes the page count from the first /Pages line. runProlog builds the spool, presets the page
 * count, places the cursor and returns three things: what was written, the line the cursor stopped
 * on, and the count. Colour jobs without a watermark pass through unchanged. Monochrome jobs gain
 * a macro resource before the prolog and, with brightness or contrast options, a rewritten /ep.
 * Watermark jobs gain a parameter block, procedures and an EndPage hook before the prolog, plus a
 * showpage redefinition at its end.
 */
#include "psfilter/prolog_rewrite.h"
#include "support/stage_run.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Appended just before %%EndProlog when a watermark is on; it keeps the system showpage as
// sysshowpage and wraps it so WMDrawPage runs and WMPageDrawn is cleared on each page.
const std::string kRedefinition =
    "true setglobal\nglobaldict begin\n/sysshowpage {systemdict /showpage get exec} def\n/showpage{\nWMDrawPage\n"
    "sysshowpage\nuserdict /WMPageDrawn false put\n}def\nend\nfalse setglobal\n";

struct PrologResult {
  std::string out;      // what the stage wrote
  std::string stopLine;  // the cursor's line when it returned
  int pageCount = 0;
};

// Runs the stage on a document stretch that follows "%%EndComments".
PrologResult runProlog(const std::string &stretch, const std::string &options, bool creatorSeen = false) {
  StageRun stage("%%EndComments\n" + stretch, options);
  // Preset to 9 so a case can tell whether a /Pages line changed it; the /PagesX case shows 9
  // kept.
  stage.run.job.settings.info.pageCount = 9;
  stage.run.job.creatorSeen = creatorSeen;
  // The stage expects the cursor on the %%EndComments line and reads the stretch from the line
  // after it.
  stage.seekLine("%%EndComments");
  rewriteProlog(stage.run.cursor, stage.run.job.settings);
  return {stage.output(), std::string(stage.run.cursor.line), stage.run.job.settings.info.pageCount};
}

const char kColour[] = "ColorModel=CMYK";
const char kColourMark[] = "ColorModel=CMYK Wren=true";
const char kMonoGamma[] = "Madj=true Malt=2";

TEST(PrologRewrite, CopiesAColourJobWithoutWatermarkAndStopsAtTheSetup) {
  // Binary data (zero bytes included) passes whole.
  const std::string prolog = "%%BeginProlog\n/ep {pgsave restore showpage} def\n/endp{\nx\npm restore\ny\n"
                             "%%EndProlog\n%%BeginResource: x\n\0bin\n%%EndResource\n\0tail\n"s;
  PrologResult r = runProlog(prolog + "%%BeginSetup\n%%EndSetup\n", kColour);
  // The output equals the input byte for byte, zero bytes included, which is why the literal
  // carries the s suffix: without it the string would end at the first zero byte.
  EXPECT_EQ(r.out, prolog);
  // The cursor is left on %%BeginSetup, not past it, so the setup stage can start there.
  EXPECT_EQ(r.stopLine, "%%BeginSetup\n");
  EXPECT_EQ(r.pageCount, 9);
}

TEST(PrologRewrite, TakesThePageCountOfTheFirstPagesLine) {
  // Only the first /Pages line counts, so 4 then 7 gives 4. A word that is not a number gives 0,
  // 2147483647 gives 0, and 4294967295 is expected as -1 (4294967295 minus 4294967296). /PagesX is
  // no match, so the preset 9 stays.
  const std::vector<std::pair<std::string, int>> cases = {
      {"/Pages 4 def\n/Pages 7 def\n", 4}, {"/Pages none\n", 0}, {"/Pages 2147483647\n", 0},
      {"/Pages 4294967295\n", 4294967295u - 4294967296ll}, {"/PagesX 5\n", 9}};
  for (const auto &[lines, count] : cases) {
    PrologResult r = runProlog(lines + "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n", kColour);
    EXPECT_EQ(r.pageCount, count) << lines;
    // The /Pages lines themselves are copied to the output ahead of the prolog.
    EXPECT_TRUE(r.out.starts_with(lines)) << lines;
  }
}

TEST(PrologRewrite, MonochromeJobsGetTheMacrosAndTheTransferAwarePageEnd) {
  PrologResult r = runProlog("%%BeginProlog\n/ep {pgsave restore showpage} def\n%%EndProlog\n%%BeginSetup\n",
                             kMonoGamma);
  size_t macros = r.out.find("%%BeginResource: Macro_Basic\n");
  ASSERT_NE(macros, std::string::npos);
  // The Macro_Basic resource must both appear and end before the prolog begins.
  EXPECT_LT(macros, r.out.find("%%EndResource\n%%BeginProlog\n"));
  // With Madj and Malt set, /ep is rewritten to run SHOWPAGE inside TPDLBASE after the restore.
  EXPECT_NE(r.out.find("%%BeginProlog\n/ep{pgsave restore TPDLBASE begin SHOWPAGE end}def\n%%EndProlog\n"),
            std::string::npos);
  // Without brightness or contrast the page end stays the application's.
  PrologResult plain = runProlog("%%BeginProlog\n/ep {x} def\n%%EndProlog\n%%BeginSetup\n", "");
  EXPECT_NE(plain.out.find("%%EndResource\n%%BeginProlog\n/ep {x} def\n"), std::string::npos);
}

TEST(PrologRewrite, LeavesPageEndsToThePageDeviceHook) {
  // The watermark is drawn from the page device's EndPage, installed with the procedures; the
  // prolog's own page ends stay as they are, and a plain showpage draws too (once a page).
  const std::vector<std::pair<std::string, bool>> prologs = {
      {"a\n", false},
      {"userdict/ESPshowpage/showpage load put\nb\n", false},
      {"userdict/ESPshowpage/showpage load put\nb\n", true},
      {"% lead\n/QXEndPage{old}def\nkept\n/pgrs{\nold\nafter\n", false},
      {"% lead\n/endp{\n1\npm restore\n2\n/pgrs{\nold\n", false},
      {"/ep{x}def\n", false},
  };
  // creatorSeen is true for one of the two ESPshowpage prologs, and both must come out the same.
  for (const auto &[prolog, creatorSeen] : prologs) {
    PrologResult r = runProlog("%%BeginProlog\n" + prolog + "%%EndProlog\nrest\n%%BeginSetup\n", kColourMark,
                               creatorSeen);
    size_t begin = r.out.find("%%BeginProlog\n");
    ASSERT_NE(begin, std::string::npos);
    // Everything from %%BeginProlog on is the prolog unchanged, then kRedefinition, then
    // %%EndProlog and the lines after it.
    EXPECT_EQ(r.out.substr(begin), "%%BeginProlog\n" + prolog + kRedefinition + "%%EndProlog\nrest\n") << prolog;
    // Parameter block, procedures and the EndPage hook stand right before the prolog, and no
    // macros (colour).
    std::string front = r.out.substr(0, begin);
    // The parameter block must be the very first thing written after %%EndComments.
    EXPECT_TRUE(front.starts_with("/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n/WMTEXT () def\n"));
    size_t procedures = front.find("%%End of DrawWatermark procedure section\n");
    ASSERT_NE(procedures, std::string::npos);
    // The search starts at the end of the procedure section, so the EndPage hook must come after
    // the procedures.
    EXPECT_NE(front.find("<</EndPage {\ndup 2 ne {WMDrawPage userdict /WMPageDrawn false put} if\n", procedures),
              std::string::npos);
    EXPECT_TRUE(front.ends_with("} bind>> setpagedevice\n"));
  }
}

TEST(PrologRewrite, MonochromePageEndIsRewrittenEvenAsTheFirstPrologLine) {
  PrologResult r = runProlog("%%BeginProlog\n/ep {pgsave restore showpage} def\n%%EndProlog\n%%BeginSetup\n",
                             std::string(kMonoGamma) + " Wren=true");
  // With both monochrome gamma options and a watermark, /ep is rewritten even as the first prolog
  // line, and kRedefinition still follows it.
  EXPECT_NE(r.out.find("%%BeginProlog\n/ep{pgsave restore TPDLBASE begin SHOWPAGE end}def\n" + kRedefinition +
                       "%%EndProlog\n"),
            std::string::npos)
      << r.out.substr(r.out.find("%%BeginProlog"));
}

TEST(PrologRewrite, EndsAtTheEndOfTheSpool) {
  for (const std::string &stretch : {std::string("a\n"), std::string("%%BeginProlog\nb\n"),
                                     std::string("%%BeginProlog\n%%EndProlog\nc\n")}) {
    PrologResult r = runProlog(stretch, kColourMark);
    // No %%BeginSetup is ever reached, so the cursor ends with an empty line.
    EXPECT_EQ(r.stopLine, "") << stretch;
    // The stretch's last line starts after the newline before its final one. For
    // "%%BeginProlog\nb\n", rfind from index 14 finds 13, so the line is "b\n". For "a\n" there is
    // none: npos plus one wraps to 0 and the whole stretch is searched.
    EXPECT_NE(r.out.find(stretch.substr(stretch.rfind('\n', stretch.size() - 2) + 1)), std::string::npos);
  }
}

}  // namespace
