#include "psfilter/media_snippets.h"
#include "psfilter/setup_rewrite.h"
#include "support/stage_run.h"

#include <gtest/gtest.h>

namespace {

const std::string kReset = "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n";

std::string coverSnippet(const std::string &comment, const std::string &code) {
  return "\nmark{\n" + kReset + comment + "\n" + code + "\n" + "\n}stopped cleartomark\n";
}

struct SetupResult {
  std::string out;
  JobSettings *settings;
};

// Runs the setup stage over a setup section for a job with these options.
struct CoverJob {
  StageRun stage;
  CoverJob(const std::string &setup, const std::string &options, int pageCount)
      : stage("%%BeginSetup\n" + setup + "%%EndSetup\n%%Page: 1 1\n", "ColorModel=CMYK " + options) {
    stage.run.job.settings.info.pageCount = pageCount;
    stage.seekLine("%%BeginSetup");
    rewriteSetup(stage.run.cursor, stage.run.job);
  }
  JobSettings &s() { return stage.run.job.settings; }
};

const std::string kFront = "%%BeginFeature: *CvrM Tray2\n<</MediaPosition 2>> setpagedevice\n%%EndFeature\n";
const std::string kBack = "%%BeginFeature: *BackCvrM Tray3\n<</MediaPosition 3>> setpagedevice\n%%EndFeature\n";

TEST(MediaSnippets, FirstCoverBlockBuildsBothCoverSnippets) {
  CoverJob job(kFront, "TvCoverModeValue=1", 3);
  EXPECT_EQ(job.stage.output(), "%%BeginSetup\n%%BeginFeature: *CvrM Tray2\n%%EndFeature\n%%EndSetup\n");
  EXPECT_EQ(job.s().frontCoverStr, coverSnippet("%front cover", "<</MediaPosition 2>> setpagedevice\n"));
  EXPECT_EQ(job.s().backCoverStr, coverSnippet("%back cover", "<</MediaPosition 2>> setpagedevice\n"));
}

TEST(MediaSnippets, BlankPagesFollowTheCoverMode) {
  struct Case {
    std::string options;
    int pageCount;
    std::string frontEnd, backEnd;  // what the snippets end with after their wrapper
  };
  const std::string wrapped = "}stopped cleartomark\n";
  const std::vector<Case> cases = {
      {"TvCoverModeValue=2", 3, wrapped + "showpage\n", wrapped},
      {"TvCoverModeValue=2 page-border=1", 3, wrapped + "ESPshowpage\n", wrapped},
      // The back cover's second side only: a blank first side when there is a second side.
      {"TvCoverModeValue=4 page-border=1 Duplex=DuplexNoTumble", 3, wrapped, wrapped + "showpage\n"},
      {"TvCoverModeValue=4 page-border=1", 3, wrapped, wrapped},
      {"TvCoverModeValue=5", 3, wrapped, wrapped},
      {"TvCoverModeValue=32", 3, wrapped + "showpage\n", wrapped + "showpage\n"},
      {"TvCoverModeValue=32 Duplex=DuplexNoTumble", 3, wrapped + "showpage\n", wrapped + "showpage\nshowpage\n"},
      {"TvCoverModeValue=16", 3, wrapped + "showpage\n", wrapped},
      // A two-page document with both printed front sides and a back cover.
      {"TvCoverModeValue=7 Duplex=DuplexNoTumble", 2, wrapped, wrapped + "showpage\n\nshowpage\n"},
      {"TvCoverModeValue=7", 2, wrapped, wrapped + "\nshowpage\n"},
  };
  for (const Case &c : cases) {
    CoverJob job(kFront, c.options, c.pageCount);
    EXPECT_TRUE(job.s().frontCoverStr.ends_with(c.frontEnd)) << c.options << job.s().frontCoverStr;
    EXPECT_TRUE(job.s().backCoverStr.ends_with(c.backEnd)) << c.options << job.s().backCoverStr;
  }
  CoverJob twoPages(kFront, "TvCoverModeValue=7", 2);
  EXPECT_TRUE(twoPages.s().backCoverStr.starts_with("\nsetpagedevice\n\nmark{\n"));
}

TEST(MediaSnippets, BackBlockRebuildsTheBackCoverOnce) {
  const std::string again = "%%BeginFeature: *BackCvrM Tray9\n<</MediaPosition 9>> setpagedevice\n%%EndFeature\n";
  CoverJob job(kFront + kBack + again, "TvCoverModeValue=5 Duplex=DuplexNoTumble", 3);
  EXPECT_EQ(job.s().frontCoverStr, coverSnippet("%front cover", "<</MediaPosition 2>> setpagedevice\n"));
  // Bit 4 without 8: the back cover is printed on its second side only.
  EXPECT_EQ(job.s().backCoverStr,
            coverSnippet("%back cover", "<</MediaPosition 3>> setpagedevice\n") + "showpage\n");
  // The repeated block stays in the document as it came.
  EXPECT_NE(job.stage.output().find(again), std::string::npos);
}

TEST(MediaSnippets, SinglePageDocumentsKeepOneCover) {
  const std::vector<std::pair<int, int>> cases = {{5, 1}, {15, 3}, {3, 1}, {12, 8}, {4, 4}, {48, 32}};
  for (auto [mode, reduced] : cases) {
    CoverJob job("", "TvCoverModeValue=" + std::to_string(mode), 1);
    EXPECT_EQ(job.s().covermodeCode, reduced) << mode;
  }
  CoverJob twoPages("", "TvCoverModeValue=5", 2);
  EXPECT_EQ(twoPages.s().covermodeCode, 5);
}

TEST(MediaSnippets, CoverBitsAskForOneSetOfSheets) {
  struct Case {
    int mode, buttonState, settled;
  };
  const Case cases[] = {
      {17, 0, 1},   // printed front sides win over a blank front
      {19, 0, 3},   {21, 0, 5},
      {33, 0, 33},  // a printed front, and bit 32 keeps the back blank
      {33, 2, 1},   // both covers chosen: the blank back comes from the dialog state alone
      {36, 0, 20},  // a printed back keeps only the blank front of bit 32
      {44, 0, 28},  {37, 0, 5},  {48, 0, 32}, {52, 0, 20},
      {16, 0, 16},  {32, 0, 32}, {15, 2, 15}, {64, 0, 0}, {65, 0, 1}, {-1, 0, 15},
  };
  for (const Case &c : cases) {
    CoverJob job("", "TvCoverModeValue=" + std::to_string(c.mode) +
                         " TvCovermodeRadioButtonState=" + std::to_string(c.buttonState), 6);
    EXPECT_EQ(job.s().covermodeCode, c.settled) << c.mode << " " << c.buttonState;
  }
}

TEST(MediaSnippets, SheetSnippetsCarryTheTransferText) {
  const std::string interleave = "%%BeginFeature: *Tmed Tray5\n<</MediaPosition 5>> setpagedevice\n%%EndFeature\n";
  CoverJob job(interleave, "TvIntLvValue=1", 3);
  EXPECT_EQ(job.s().timediaStr, "\nmark{\n" + kReset + "<</MediaPosition 5>> setpagedevice\n\n" +
                                    "\n}stopped cleartomark\n\n");
  EXPECT_EQ(job.stage.output(), "%%BeginSetup\n%%BeginFeature: *Tmed Tray5\n%%EndFeature\n%%EndSetup\n");

  // Inserted sheets in a monochrome job with brightness: the transfer text follows the snippet.
  StageRun mono("%%BeginSetup\n%%BeginFeature: *Pmed Tray4\n<</MediaPosition 4>> setpagedevice\n"
                "%%EndFeature\n%%EndSetup\n",
                "Pins=On Madj=true Malt=1");
  mono.run.job.pageSetupText = "TRANSFER";
  mono.seekLine("%%BeginSetup");
  rewriteSetup(mono.run.cursor, mono.run.job);
  EXPECT_TRUE(mono.run.job.settings.pimediaStr.ends_with("\n}stopped cleartomark\nTRANSFER\n"));
}

TEST(MediaSnippets, CodeOpeningAProcedureTakesTheNextLine) {
  struct Case {
    std::string code, snippetPart, written;
  };
  const std::vector<Case> cases = {
      // The dictionary on the second line moves into the snippet; "} " lines stay in the document.
      {"{ mark\n<</MediaPosition 4>> setpagedevice\n", "{ mark\n\n<</MediaPosition 4>> setpagedevice\n", ""},
      {"{ mark\n} stopped\n", "", "} stopped\n"},
      // A short first line moves on its own.
      {"{\n", "{\n\n", ""},
  };
  for (const Case &c : cases) {
    CoverJob job("%%BeginFeature: *Pmed Tray4\n" + c.code + "%%EndFeature\n", "Pins=On", 3);
    const std::string &snippet = job.s().pimediaStr;
    if (c.snippetPart.empty()) EXPECT_EQ(snippet, "\nmark{\n" + kReset + "\n}stopped cleartomark\n\n") << c.code;
    else EXPECT_NE(snippet.find(kReset + c.snippetPart), std::string::npos) << c.code << snippet;
    EXPECT_EQ(job.stage.output(),
              "%%BeginSetup\n%%BeginFeature: *Pmed Tray4\n" + c.written + "%%EndFeature\n%%EndSetup\n")
        << c.code;
  }
}

}  // namespace
