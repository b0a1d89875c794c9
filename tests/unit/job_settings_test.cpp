#include "psfilter/job_settings.h"
#include "psfilter/custom_watermark_text.h"
#include "support/run_program.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A job's settings from an option string, as the filter entry fills them (user root is known).
struct Settled {
  ScratchDir dir;
  JobArguments args;
  CupsOptions options;
  JobSettings settings;

  explicit Settled(const std::string &optionText, const std::string &optionFile = "",
                   const std::string &user = "root", const std::string &title = "Report") {
    args = {"Office", "77", user, title, "1", optionText};
    if (!optionFile.empty()) dir.write("opts/" + user + "/Office.cfg", optionFile);
    setenv("TAVOLEN_OPTION_ROOT", dir.file("opts").c_str(), 1);
    options.parse(optionText.c_str());
    readJobOptions(settings, options, args);
    applyUserOptionFile(settings, args.options, optionFileOf(user, args.queue));
    unsetenv("TAVOLEN_OPTION_ROOT");
  }
};

TEST(ReadJobOptions, NupClearsSheetHandlingButTheOptionFileBringsItBack) {
  Settled s("number-up=4 TvCoverModeValue=3 TvIntLvValue=1 Pins=On TvPageinsertValue=2");
  EXPECT_EQ(s.settings.nup, 4);
  EXPECT_EQ(s.settings.covermodeCode, 0);
  EXPECT_EQ(s.settings.transparencyinterleavingCode, 0);
  EXPECT_EQ(s.settings.pageinsertCode, -1);
  Settled withFile("number-up=4 TvCoverModeValue=3", "TvCoverModeValue=3\n");
  EXPECT_EQ(withFile.settings.covermodeCode, 3);
}

TEST(ReadJobOptions, PagesPerSheetFromTheLayoutKeys) {
  EXPECT_EQ(Settled("com.apple.print.PrintSettings.PMLayoutRows..n.=2").settings.nup, 1);
  EXPECT_EQ(Settled("com.apple.print.PrintSettings.PMLayoutRows..n.=2 "
                    "com.apple.print.PrintSettings.PMLayoutColumns..n.=2").settings.nup, 4);
  EXPECT_EQ(Settled("").settings.nup, 1);
}

TEST(ReadJobOptions, DuplexWatermarkAndAdjustmentSwitches) {
  struct Case { const char *options; int duplexNum, duplexFlag; const char *watermark, *adjust, *method; };
  const Case cases[] = {
      {"Duplex=DuplexTumble", 1, 1, "Off", "Off", ""},
      {"Duplex=DuplexNoTumble Wren=true", 2, 1, "On", "Off", ""},
      {"Duplex=DuplexTumbleX Wren=TRUE", 0, 0, "Off", "Off", ""},
      {"Madj=true AdjustmentMethod=attribute", 0, 0, "Off", "On", "All"},
      {"Cadj=True AdjustmentMethod=Attribute", 0, 0, "Off", "On", "Attribute"},
  };
  for (const Case &c : cases) {
    Settled s(c.options);
    EXPECT_EQ(s.settings.duplexNum, c.duplexNum) << c.options;
    EXPECT_EQ(s.settings.duplexFlag, c.duplexFlag) << c.options;
    EXPECT_EQ(s.settings.watermarkCode, c.watermark) << c.options;
    EXPECT_EQ(s.settings.adjustmentCode, c.adjust) << c.options;
    EXPECT_EQ(s.settings.adjustmentMethod, c.method) << c.options;
  }
}

TEST(ReadJobOptions, WatermarkMarkerFileSwitchesTheWatermarkOffOnce) {
  std::string marker = "/tmp/77_Marker job";
  { std::ofstream(marker) << ""; }
  Settled first("Wren=true", "", "root", "Marker job");
  EXPECT_EQ(first.settings.watermarkCode, "Off");
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0);
  Settled second("Wren=true", "", "root", "Marker job");
  EXPECT_EQ(second.settings.watermarkCode, "On");
  // A title with "/" never names a file outside /tmp.
  Settled slash("Wren=true", "", "root", "../etc/passwd");
  EXPECT_EQ(slash.settings.watermarkCode, "On");
}

// Any local user can make a name in /tmp: only a marker the print system could have left
// (a plain file of the filter's user or root, one name, no link) counts, and only it goes.
TEST(ReadJobOptions, WatermarkMarkerMustBeThePrintSystemsOwnFile) {
  ScratchDir dir;
  const std::string target = dir.write("target", "");
  const std::string title = "Marker kinds " + std::to_string(getpid());
  const std::string marker = "/tmp/77_" + title;
  struct Case {
    const char *name;
    std::function<void()> plant;
    bool honoured;
  } cases[] = {
      {"own file", [&] { std::ofstream(marker) << ""; }, true},
      {"symlink to own file", [&] { ASSERT_EQ(symlink(target.c_str(), marker.c_str()), 0); }, false},
      {"second name of own file", [&] { ASSERT_EQ(link(target.c_str(), marker.c_str()), 0); }, false},
      {"directory", [&] { ASSERT_EQ(mkdir(marker.c_str(), 0700), 0); }, false},
      {"pipe", [&] { ASSERT_EQ(mkfifo(marker.c_str(), 0600), 0); }, false},
      {"another user's file",
       [&] {
         std::ofstream(marker) << "";
         const passwd *nobody = getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         ASSERT_EQ(chown(marker.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       false},
  };
  for (const Case &c : cases) {
    // Only root can give a file away.
    if (std::string_view(c.name) == "another user's file" && geteuid() != 0) continue;
    c.plant();
    Settled job("Wren=true", "", "root", title);
    struct stat st;
    const bool removed = lstat(marker.c_str(), &st) != 0;
    EXPECT_EQ(job.settings.watermarkCode, c.honoured ? "Off" : "On") << c.name;
    EXPECT_EQ(removed, c.honoured) << c.name;
    if (!removed) S_ISDIR(st.st_mode) ? rmdir(marker.c_str()) : unlink(marker.c_str());
  }
  struct stat st;
  EXPECT_EQ(stat(target.c_str(), &st), 0);  // what a link named is never removed
}

TEST(ReadJobOptions, ColourAndMonochromeValues) {
  Settled colour("ColorModel=CMYK CaHueMaster=12.7 Cabt=1.5 CaYB=-2.25 Malt=3");
  EXPECT_EQ(colour.settings.colorMode, 1);
  EXPECT_FLOAT_EQ(colour.settings.hueMaster, 12.0f);
  EXPECT_FLOAT_EQ(colour.settings.brightnessValue, 1.5f);
  EXPECT_FLOAT_EQ(colour.settings.yellowBlue, -2.25f);
  EXPECT_EQ(colour.settings.brightnessMonoValue, 0);
  Settled mono("ColorModel=Gray Malt=-2.37 Mact=1.99");
  EXPECT_EQ(mono.settings.colorMode, 0);
  EXPECT_EQ(mono.settings.brightnessMonoValue, -23);
  EXPECT_EQ(mono.settings.contrastMonoValue, 19);
}

// Each key has its own member: a key sent to the wrong member shows as a wrong value here.
TEST(ReadJobOptions, EachColourKeyFillsItsOwnMember) {
  struct Case { const char *key; float JobSettings::*member; };
  const Case cases[] = {
      {"Cabt", &JobSettings::brightnessValue}, {"Cact", &JobSettings::contrastValue},
      {"CaHueMaster", &JobSettings::hueMaster}, {"CaHr", &JobSettings::hueRed},
      {"CaHy", &JobSettings::hueYellow},        {"CaHg", &JobSettings::hueGreen},
      {"CaHc", &JobSettings::hueCyan},          {"CaHb", &JobSettings::hueBlue},
      {"CaHm", &JobSettings::hueMagenta},       {"Cast", &JobSettings::saturationValue},
      {"CaCR", &JobSettings::cyanRed},          {"CaMG", &JobSettings::magentaGreen},
      {"CaYB", &JobSettings::yellowBlue},
  };
  std::string options = "ColorModel=CMYK", file;
  for (size_t i = 0; i < std::size(cases); ++i) {
    options += " " + std::string(cases[i].key) + "=" + std::to_string(i + 1);
    file += "f" + std::string(cases[i].key) + "=" + std::to_string(i + 101) + "\n";
  }
  Settled fromOptions(options), fromFile(options, file);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FLOAT_EQ(fromOptions.settings.*cases[i].member, static_cast<float>(i + 1)) << cases[i].key;
    EXPECT_FLOAT_EQ(fromFile.settings.*cases[i].member, static_cast<float>(i + 101)) << cases[i].key;
  }
}

TEST(ApplyUserOptionFile, EachSheetKeyFillsItsOwnMember) {
  struct Case { const char *key; int JobSettings::*member; };
  const Case cases[] = {
      {"TvCovermodeRadioButtonState", &JobSettings::covermodeButtonState},
      {"TvCoverModeValue", &JobSettings::covermodeCode},
      {"TvIntLvValue", &JobSettings::transparencyinterleavingCode},
      {"TvPageinsertValue", &JobSettings::pageinsertCode},
  };
  std::string options, file = "Pins=On\nTvPageinsertNums=4,9\nMact=0.5\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    options += std::string(cases[i].key) + "=" + std::to_string(i + 1) + " ";
    file += std::string(cases[i].key) + "=" + std::to_string(i + 11) + "\n";
  }
  Settled fromOptions(options), fromFile(options, file);
  for (size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_EQ(fromOptions.settings.*cases[i].member, static_cast<int>(i + 1)) << cases[i].key;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(fromFile.settings.*cases[i].member, static_cast<int>(i + 11)) << cases[i].key;
  EXPECT_EQ(fromFile.settings.pageinsertState, "On");
  EXPECT_EQ(fromFile.settings.pageinsertValue, "4,9");
  EXPECT_EQ(fromFile.settings.contrastMonoValue, 5);
  EXPECT_EQ(fromFile.settings.brightnessMonoValue, 0);
}

TEST(ReadJobOptions, PageInsertionNeedsTheExactSwitch) {
  Settled on("Pins=On TvPageinsertNums=3,5");
  EXPECT_EQ(on.settings.pageinsertCode, 0);
  EXPECT_EQ(on.settings.pageinsertValue, "3,5");
  Settled lower("Pins=on TvPageinsertValue=2 TvPageinsertNums=3");
  EXPECT_EQ(lower.settings.pageinsertCode, -1);
  EXPECT_EQ(lower.settings.pageinsertValue, "");
  // The PPD's custom page list as a print dialog sends it; the option file's list stays as stored.
  Settled dialog("Pins=On TvPageinsertNums=Custom.3,5");
  EXPECT_EQ(dialog.settings.pageinsertValue, "3,5");
  Settled stored("Pins=On TvPageinsertNums=Custom.3,5", "TvPageinsertNums=2,4\n");
  EXPECT_EQ(stored.settings.pageinsertValue, "2,4");
}

TEST(ApplyUserOptionFile, OverridesFromTheFileOnlyForKnownUsers) {
  const std::string file =
      "CustomJobName=Payroll\nCustomAccountID=5\nPins=On\nTvPageinsertValue=3\nfCabt=2.5\nMalt=1.26\n"
      "fTCaHr=4\nRMact=-3.5\nColBalBlackLow=-2\nColBalCyanFull=7\nAccessCode=1234\n";
  Settled known("Wtxt=Custom.Top\\ Secret", file);
  const JobSettings &s = known.settings;
  EXPECT_EQ(s.info().jobName, "Payroll");
  EXPECT_EQ(s.info().jobAccountingFlag, 1);
  EXPECT_EQ(s.info().privatePrintFlag, 1);
  EXPECT_EQ(s.pageinsertCode, 3);
  EXPECT_FLOAT_EQ(s.brightnessValue, 2.5f);
  EXPECT_EQ(s.brightnessMonoValue, 12);
  EXPECT_FLOAT_EQ(s.textAdjust.hueRed, 4.0f);
  EXPECT_FLOAT_EQ(s.imageAdjust.contrastMonoValue, -3.5f);
  EXPECT_EQ(s.colorBalance[15], -2);
  EXPECT_EQ(s.colorBalance[0], 7);
  EXPECT_EQ(s.watermarkCustomText, "Top Secret");

  Settled unknown("Wtxt=Custom.Top\\ Secret", file, "no-such-user-tav");
  EXPECT_EQ(unknown.settings.info().jobName, "Report");
  EXPECT_EQ(unknown.settings.watermarkCustomText, "");
  EXPECT_EQ(unknown.settings.info().privatePrintFlag, 0);
}

TEST(ApplyUserOptionFile, LongValuesAreCutToTheRecord) {
  Settled s("", "CustomJobName=" + std::string(9000, 'n') + "\n");
  EXPECT_EQ(s.settings.info().jobName.size(), kSettingsTextBytes - 1);
}

TEST(CustomWatermarkText, ExtractionRules) {
  struct Case { const char *options; const char *text; bool found; };
  const Case cases[] = {
      {"Wtxt=Custom.Top\\ Secret Other=1", "Top Secret", true},
      {"Wtxt=Draft", "Draft", true},
      {"Wtxt=Plain Later=Custom.From\\ later", "From later", true},
      {"Wtxt= x", "", true},
      {"Wtxt", "", false},
      {"Other=1", "", false},
      {"Wtxt=a\\\\b", "a\\b", true},
  };
  for (const Case &c : cases) {
    bool found = false;
    EXPECT_EQ(extractCustomOptionText(c.options, "Wtxt", 64, &found), c.text) << c.options;
    EXPECT_EQ(found, c.found) << c.options;
  }
  EXPECT_EQ(extractCustomOptionText("Wtxt=" + std::string(64, 'w'), "Wtxt", 64).size(), 63u);
  EXPECT_FALSE(isCustomWatermarkText("Draft"));
  EXPECT_TRUE(isCustomWatermarkText("draft"));
  EXPECT_TRUE(isCustomWatermarkText(""));
}

TEST(TextHelpers, UserNamesPrefixesNumbersAndStamps) {
  EXPECT_EQ(unescapeUserName("ab\\cd"), "abcd");
  EXPECT_EQ(unescapeUserName("x\\y\\zw"), "xy\\zw");
  EXPECT_EQ(unescapeUserName("abc\\"), "abc");
  EXPECT_TRUE(prefixMatch("%%Page: 1 1\n", "%%Page:"));
  EXPECT_TRUE(prefixMatch("", "%%EOF"));
  EXPECT_TRUE(prefixMatch("%%Pa", "%%Page:"));
  EXPECT_FALSE(prefixMatch("%%Trailer", "%%Page:"));
  EXPECT_EQ(firstNumber("/Pages 12 def"), 12u);
  EXPECT_EQ(firstNumber("none"), 0u);
  EXPECT_EQ(firstNumber("4294967297"), 1u);

  JobSettings s;
  s.jobInfo = std::make_unique<JobInfo>();
  s.info().jobName = std::string(70, 'a');
  std::string stamped = stampJobName(s, 80);
  EXPECT_EQ(stamped.size(), 79u);
  EXPECT_EQ(stamped.substr(0, 66), std::string(65, 'a') + " ");
  s.info().jobName = std::string(64, 'a') + "\xc3\xa9" + "zz";  // the 66th byte continues a character
  EXPECT_EQ(stampJobName(s, 80).substr(0, 65), std::string(64, 'a') + " ");
}

}  // namespace
