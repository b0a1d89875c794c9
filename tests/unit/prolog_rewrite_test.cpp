#include "psfilter/prolog_rewrite.h"
#include "support/stage_run.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

const std::string kRedefinition =
    "userdict/ESPshowpage {WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse showpage} def\ntrue setglobal\n"
    "globaldict begin\n/sysshowpage {systemdict /showpage get exec} def\n/showpage{\n"
    "WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse \nsysshowpage\n}def\nend\nfalse setglobal\n";

struct PrologResult {
  std::string out;      // what the stage wrote
  std::string stopLine;  // lineText when it returned
  int pageCount = 0;
  int pdfFlag = -1;
};

// Runs the stage on a document stretch that follows "%%EndComments".
PrologResult runProlog(const std::string &stretch, const std::string &options, bool creatorSeen = false) {
  StageRun stage("%%EndComments\n" + stretch, options);
  stage.run.settings.info().pageCount = 9;
  stage.run.creatorSeen = creatorSeen;
  stage.seekLine("%%EndComments");
  rewriteProlog(stage.run);
  return {stage.output(), std::string(stage.run.lineText), stage.run.settings.info().pageCount,
          stage.run.settings.pdfFlag};
}

const char kColour[] = "ColorModel=CMYK";
const char kColourMark[] = "ColorModel=CMYK Wren=true";
const char kMonoGamma[] = "Madj=true Malt=2";

TEST(PrologRewrite, CopiesAColourJobWithoutWatermarkAndStopsAtTheSetup) {
  // Binary data (zero bytes included) passes whole.
  const std::string prolog = "%%BeginProlog\n/ep {pgsave restore showpage} def\n/endp{\nx\npm restore\ny\n"
                             "%%EndProlog\n%%BeginResource: x\n\0bin\n%%EndResource\n\0tail\n"s;
  PrologResult r = runProlog(prolog + "%%BeginSetup\n%%EndSetup\n", kColour);
  EXPECT_EQ(r.out, prolog);
  EXPECT_EQ(r.stopLine, "%%BeginSetup\n");
  EXPECT_EQ(r.pageCount, 9);
  EXPECT_EQ(r.pdfFlag, 0);
}

TEST(PrologRewrite, TakesThePageCountOfTheFirstPagesLine) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"/Pages 4 def\n/Pages 7 def\n", 4}, {"/Pages none\n", 0}, {"/Pages 2147483647\n", 0},
      {"/Pages 4294967295\n", 4294967295u - 4294967296ll}, {"/PagesX 5\n", 9}};
  for (const auto &[lines, count] : cases) {
    PrologResult r = runProlog(lines + "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n", kColour);
    EXPECT_EQ(r.pageCount, count) << lines;
    EXPECT_TRUE(r.out.starts_with(lines)) << lines;
  }
}

TEST(PrologRewrite, MonochromeJobsGetTheMacrosAndTheTransferAwarePageEnd) {
  PrologResult r = runProlog("%%BeginProlog\n/ep {pgsave restore showpage} def\n%%EndProlog\n%%BeginSetup\n",
                             kMonoGamma);
  size_t macros = r.out.find("%%BeginResource: Macro_Basic\n");
  ASSERT_NE(macros, std::string::npos);
  EXPECT_LT(macros, r.out.find("%%EndResource\n%%BeginProlog\n"));
  EXPECT_NE(r.out.find("%%BeginProlog\n/ep{pgsave restore TPDLBASE begin SHOWPAGE end}def\n%%EndProlog\n"),
            std::string::npos);
  // Without brightness or contrast the page end stays the application's.
  PrologResult plain = runProlog("%%BeginProlog\n/ep {x} def\n%%EndProlog\n%%BeginSetup\n", "");
  EXPECT_NE(plain.out.find("%%EndResource\n%%BeginProlog\n/ep {x} def\n"), std::string::npos);
}

TEST(PrologRewrite, AttachesTheWatermarkToOnePageEnd) {
  struct Case {
    std::string prolog, expected;
    bool creatorSeen;
    int pdfFlag;
  };
  const std::vector<Case> cases = {
      // No known page end: showpage is redefined at the prolog's end.
      {"a\n", "a\n" + kRedefinition, false, 0},
      // The first prolog line is only looked at for the spooler's page end.
      {"/pgrs{\nold\n", "/pgrs{\nold\n" + kRedefinition, false, 0},
      // The spooler's own page end, unless a producer named itself.
      {"userdict/ESPshowpage/showpage load put\nb\n",
       kRedefinition + "userdict/ESPshowpage/showpage load put\nb\n", false, 0},
      {"userdict/ESPshowpage/showpage load put\nb\n",
       "userdict/ESPshowpage/showpage load put\nb\n" + kRedefinition, true, 0},
      // Only the first known page end is hooked.
      {"% lead\n/QXEndPage{old}def\nkept\n/pgrs{\nold\nafter\n",
       "% lead\n/QXEndPage{bu WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse}def\nkept\n/pgrs{\nold\nafter\n", false, 0},
      {"% lead\n/endp{\n1\npm restore\n2\n/pgrs{\nold\n",
       "% lead\n/endp{\n1\npm restore WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse\n2\n/pgrs{\nold\n", false, 1},
      // An "/endp" whose third line restores nothing places no hook.
      {"% lead\n/endp{\n1\nnot it\n2\n",
       "% lead\n/endp{\n1\nnot it\n2\n" + kRedefinition, false, 0},
      {"% lead\n/pgrs{\nold\nafter\n",
       "% lead\n/pgrs{\n//Adobe_AGM_Core/AGMCORE_save get restore save WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse "
       "restore\nafter\n",
       false, 1},
      // A colour job's "/ep" is left alone.
      {"/ep{x}def\n", "/ep{x}def\n" + kRedefinition, false, 0},
      // A page end cut short by the prolog's end still leaves the end in place.
      {"% lead\n/QXEndPage{old}def\n",
       "% lead\n/QXEndPage{bu WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse}def\n", false, 0},
  };
  for (const Case &c : cases) {
    PrologResult r = runProlog("%%BeginProlog\n" + c.prolog + "%%EndProlog\nrest\n%%BeginSetup\n", kColourMark,
                               c.creatorSeen);
    size_t prolog = r.out.find("%%BeginProlog\n");
    ASSERT_NE(prolog, std::string::npos);
    EXPECT_EQ(r.out.substr(prolog), "%%BeginProlog\n" + c.expected + "%%EndProlog\nrest\n") << c.prolog;
    EXPECT_EQ(r.pdfFlag, c.pdfFlag) << c.prolog;
    // The parameter block and procedures stand right before the prolog, and no macros (colour).
    EXPECT_TRUE(r.out.starts_with("/WMINTENSITY <55555555AAAAAAAA55555555AAAAAAAA> def\n/WMTEXT () def\n"));
    EXPECT_TRUE(r.out.substr(0, prolog).ends_with("%%End of DrawWatermark procedure section\n"));
  }
}

TEST(PrologRewrite, EndsAtTheEndOfTheSpool) {
  for (const std::string &stretch : {std::string("a\n"), std::string("%%BeginProlog\nb\n"),
                                     std::string("%%BeginProlog\n%%EndProlog\nc\n")}) {
    PrologResult r = runProlog(stretch, kColourMark);
    EXPECT_EQ(r.stopLine, "") << stretch;
    EXPECT_NE(r.out.find(stretch.substr(stretch.rfind('\n', stretch.size() - 2) + 1)), std::string::npos);
  }
}

}  // namespace
