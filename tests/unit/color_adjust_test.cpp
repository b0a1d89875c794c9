#include "psfilter/color_adjust.h"
#include "support/stage_run.h"

#include <gtest/gtest.h>

namespace {

// The colour block of the first header block for a job with these options (and option file).
std::string colorBlock(const std::string &options, const std::string &optionFile = "") {
  StageRun stage("", options);
  if (!optionFile.empty()) {
    stage.optionFile(optionFile);
    applyUserOptionFile(stage.run.job.settings, stage.run.job.args.options, stage.run.job.optionFile);
  }
  const FilterJobState &job = stage.run.job;
  writeColorAdjustLines(job.settings, job.jobOptions, job.optionFile, stage.run.cursor.output);
  return stage.output();
}

std::string gammaText(const std::string &options) {
  StageRun stage("", options);
  return buildGammaCorrection(stage.run.job.settings, stage.run.job.jobOptions);
}

TEST(ColorAdjust, WritesTheFamiliesTheJobAsksFor) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // RGB levels whatever the colour mode.
      {"CaColorSpace=1 CaCR=2 CaMG=0.004", ""},  // monochrome: CaCR is not read at all
      {"ColorModel=CMYK CaColorSpace=1 CaCR=2 CaMG=0.004 CaYB=-1.5",
       "@PJL SET TRGBLEVELR=2.000000\n@PJL SET TRGBLEVELB=-1.500000\n"},
      // Hue, saturation, lightness, contrast need colour and adjustment on.
      {"ColorModel=CMYK CaHr=3 Cast=-0.006", ""},
      {"ColorModel=CMYK Cadj=true CaHr=3 CaHm=-2 Cast=-0.006 Cabt=0.004 Cact=7",
       "@PJL SET THUER=3.000000\n@PJL SET THUEM=-2.000000\n@PJL SET TSATURATION=-0.006000\n"
       "@PJL SET TCONTRAST=7.000000\n"},
      // A master hue replaces the single hues; its fraction is dropped.
      {"ColorModel=CMYK Cadj=true CaHueMaster=12.7 CaHr=3 Cast=1",
       "@PJL SET THUE=12.000000\n@PJL SET TSATURATION=1.000000\n"},
      {"ColorModel=CMYK Cadj=true CaHueMaster=0.9 CaHr=3", "@PJL SET THUER=3.000000\n"},
      // Monochrome page-wide values, in the option's unit.
      {"Madj=true Malt=2.5 Mact=-1 AdjustmentMethod=All",
       "@PJL SET TLIGHTNESS=2.5\n@PJL SET TCONTRAST=-1.0\n"},
      {"Madj=true Malt=2.5", ""},  // the transfer text takes over
  };
  for (const auto &[options, expected] : cases) EXPECT_EQ(colorBlock(options), expected) << options;
}

// Each colour key of the job options, and its "f" twin in the option file (which wins), reaches
// its own printer setting: a key wired to the wrong one shows as a wrong line here.
TEST(ColorAdjust, EachColourKeyReachesItsOwnPrinterSetting) {
  struct Key { const char *name, *setting; };
  const std::vector<std::pair<std::string, std::vector<Key>>> groups = {
      {"ColorModel=CMYK Cadj=true",
       {{"CaHr", "THUER"}, {"CaHy", "THUEY"}, {"CaHg", "THUEG"}, {"CaHc", "THUEC"}, {"CaHb", "THUEB"},
        {"CaHm", "THUEM"}, {"Cast", "TSATURATION"}, {"Cabt", "TLIGHTNESS"}, {"Cact", "TCONTRAST"}}},
      {"ColorModel=CMYK Cadj=true", {{"CaHueMaster", "THUE"}}},
      {"ColorModel=CMYK CaColorSpace=1", {{"CaCR", "TRGBLEVELR"}, {"CaMG", "TRGBLEVELG"}, {"CaYB", "TRGBLEVELB"}}},
  };
  for (const auto &[base, keys] : groups) {
    std::string options = base, file, fromOptions, fromFile;
    for (size_t i = 0; i < keys.size(); ++i) {
      options += " " + std::string(keys[i].name) + "=" + std::to_string(i + 1);
      file += "f" + std::string(keys[i].name) + "=" + std::to_string(i + 101) + "\n";
      fromOptions += "@PJL SET " + std::string(keys[i].setting) + "=" + std::to_string(i + 1) + ".000000\n";
      fromFile += "@PJL SET " + std::string(keys[i].setting) + "=" + std::to_string(i + 101) + ".000000\n";
    }
    EXPECT_EQ(colorBlock(options), fromOptions) << options;
    EXPECT_EQ(colorBlock(options, file), fromFile) << options;
  }
}

TEST(ColorAdjust, PerClassLinesComeFromTheOptionFile) {
  const std::string file =
      "fTCaCR=1\nfTCaHueMaster=4\nfTCaHr=9\nfTCast=2\nfRCaHr=-3\nfRCaHm=0.004\nfVCabt=1.25\nfVCact=-2\n"
      "TMalt=3\nTMact=0.5\nVMact=-4\n";
  // Colour job with the "Attribute" method: every class in order, master hue first.
  EXPECT_EQ(colorBlock("ColorModel=CMYK Cadj=true AdjustmentMethod=Attribute", file),
            "@PJL SET TRGBLEVEL=RT1.0\n@PJL SET THUETEXT=4.0\n@PJL SET TSATUTEXT=2.0\n"
            "@PJL SET THUEATTRIB=RR-3.0\n@PJL SET TLIGHTVECTOR=1.2\n@PJL SET TCONTVECTOR=-2.0\n");
  // "All" (any other method) writes no per-class line; neither does an absent AdjustmentMethod.
  EXPECT_EQ(colorBlock("ColorModel=CMYK Cadj=true AdjustmentMethod=All", file), "");
  EXPECT_EQ(colorBlock("ColorModel=CMYK Cadj=true", file), "");
  // Monochrome job with adjustment off: the per-class monochrome values.
  EXPECT_EQ(colorBlock("AdjustmentMethod=Attribute", file),
            "@PJL SET TLIGHTTEXT=3.0\n@PJL SET TCONTTEXT=0.5\n@PJL SET TCONTVECTOR=-4.0\n");
}

TEST(ColorAdjust, ColourBalanceFollowsTheOptionFileSwitch) {
  EXPECT_EQ(colorBlock("", "cColBalCMYK=True\n"), "@PJL SET TCOLORBALANCEMODE=ON\n");
  EXPECT_EQ(colorBlock("", "cColBalCMYK=true\nColBalCyanFull=3\n"), "");
  EXPECT_EQ(colorBlock("ColorModel=CMYK", "cColBalCMYK=True\nColBalCyanFull=3\nColBalMagentaLow=-2\n"
                                          "ColBalBlackHigh=1\n"),
            "@PJL SET TCOLORBALANCEMODE=ON\n@PJL SET TCOLORBALANCE=XCF3\n@PJL SET TCOLORBALANCE=XML-2\n"
            "@PJL SET TCOLORBALANCE=XKH1\n");
}

TEST(ColorAdjust, TransferTextCarriesFactorAndOffset) {
  EXPECT_EQ(gammaText("Madj=true Malt=2.5"),
            "TPDLBASE begin\n[{\n%%BeginFeature: *GammaCorrection: (Brightness 25 Contrast 0)\n BF{\n"
            " [currenttransfer /exec l {0.5 sub 1.0000 mul 0.5 a @ 0 lt {pop 0}if @ 1 gt {pop 1}if 0.1250 a"
            " @ 0 lt {pop 0}if @ 1 gt {pop 1}if} /exec l] cvx SETTRANSFER\n}EF\n%%EndFeature\n}"
            " stopped cleartomark\nend\nTPDLBASE /PageSV save put\nTPDLBASE /PageDevice currentpagedevice put");
  EXPECT_NE(gammaText("Madj=true Mact=10").find("{0.5 sub 2.0000 mul"), std::string::npos);
  EXPECT_NE(gammaText("Madj=true Mact=-10 Malt=-10").find("(Brightness -100 Contrast -100)"), std::string::npos);
  EXPECT_NE(gammaText("Madj=true Mact=-10").find("{0.5 sub 0.5000 mul"), std::string::npos);
  // Not asked for: page-wide PJL values, colour jobs, adjustment off, nothing to adjust.
  for (const char *options : {"Madj=true Malt=2.5 AdjustmentMethod=All", "ColorModel=CMYK Cadj=true Malt=2.5",
                              "Malt=2.5", "Madj=true"})
    EXPECT_EQ(gammaText(options), "") << options;
}

}  // namespace
