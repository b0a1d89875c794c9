/*
 * Checks how the job options and a user's option file combine into JobSettings. Settled builds the
 * filter's arguments and writes the option file into a scratch directory. It points
 * TAVOLEN_OPTION_ROOT there for one run of readJobOptions followed by applyUserOptionFile, so
 * values from the file override the job options. The tests cover n-up clearing sheet handling, the
 * duplex, watermark, adjustment, interleave, insert and cover codes, the watermark marker files in
 * /tmp, and the text helpers the settings code uses.
 */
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
  // Holds the option file for as long as the Settled lives.
  ScratchDir dir;
  JobArguments args;
  CupsOptions options;
  JobSettings settings;

  // The 77 in the argument list shows up again in the watermark marker name /tmp/77_<title>; the
  // option file goes under opts/<user>/Office.cfg, matching the queue argument.
  explicit Settled(const std::string &optionText, const std::string &optionFile = "",
                   const std::string &user = "root", const std::string &title = "Report") {
    args = {"Office", "77", user, title, "1", optionText};
    if (!optionFile.empty()) dir.write("opts/" + user + "/Office.cfg", optionFile);
    // Set only around the two reads and unset afterwards, so each Settled sees its own directory
    // and nothing else; the 1 replaces any value left from before.
    setenv("TAVOLEN_OPTION_ROOT", dir.file("opts").c_str(), 1);
    options.parse(optionText.c_str());
    readJobOptions(settings, options, args);
    // Runs after readJobOptions, which is why the file's values win in the tests below.
    applyUserOptionFile(settings, args.options, optionFileOf(user, args.queue));
    unsetenv("TAVOLEN_OPTION_ROOT");
  }
};

// Covers, inserts and interleaving need one page a side: n-up clears what the job options ask,
// but the option file (read after them) brings it back.
TEST(ReadJobOptions, NupClearsSheetHandlingButTheOptionFileBringsItBack) {
  // The leading space lets the string be appended straight onto a layout option.
  const std::string sheets = " TvCoverModeValue=3 TvIntLvValue=1 Pins=On TvPageinsertValue=2";
  // Two rows and two columns make four pages a side, the same as number-up=4.
  const char *const layouts[] = {"number-up=4", "com.apple.print.PrintSettings.PMLayoutRows..n.=2 "
                                                "com.apple.print.PrintSettings.PMLayoutColumns..n.=2"};
  for (const char *layout : layouts) {
    Settled s(layout + sheets);
    EXPECT_EQ(s.settings.covermodeCode, 0) << layout;
    EXPECT_EQ(s.settings.interleave, Interleave::None) << layout;
    EXPECT_FALSE(s.settings.inserts) << layout;
  }
  // One page a side: rows without columns, or nothing said.
  for (const char *layout : {"com.apple.print.PrintSettings.PMLayoutRows..n.=2", "number-up=1", ""}) {
    // TvPageinsertValue=2 maps to PageOnSecondSide, so this also shows the insert plan survived.
    Settled s(layout + sheets);
    EXPECT_EQ(s.settings.covermodeCode, 3) << layout;
    EXPECT_EQ(s.settings.interleave, Interleave::BlankSheets) << layout;
    ASSERT_TRUE(s.settings.inserts) << layout;
    EXPECT_EQ(s.settings.inserts->sheet, InsertedSheet::PageOnSecondSide) << layout;
  }
  // n-up cleared the job's cover code 3, and the option file restored it.
  Settled withFile("number-up=4 TvCoverModeValue=3", "TvCoverModeValue=3\n");
  EXPECT_EQ(withFile.settings.covermodeCode, 3);
}

// The table shows that only the exact DuplexTumble and DuplexNoTumble values make a job two-sided.
// Wren accepts "true" and "True" but not "TRUE". An adjustment method is set only by Madj=true or
// Cadj=True together with the matching AdjustmentMethod.
TEST(ReadJobOptions, DuplexWatermarkAndAdjustmentSwitches) {
  using Method = std::optional<ColorAdjustMethod>;
  struct Case { const char *options; Duplex duplex; bool watermark; Method adjust; };
  const Case cases[] = {
      {"Duplex=DuplexTumble", Duplex::ShortEdge, false, std::nullopt},
      {"Duplex=DuplexNoTumble Wren=true", Duplex::LongEdge, true, std::nullopt},
      {"Duplex=None Wren=True", Duplex::OneSided, true, std::nullopt},
      {"Duplex=DuplexTumbleX Wren=TRUE", Duplex::OneSided, false, std::nullopt},
      {"Madj=true AdjustmentMethod=attribute", Duplex::OneSided, false, ColorAdjustMethod::All},
      {"Cadj=True AdjustmentMethod=Attribute", Duplex::OneSided, false, ColorAdjustMethod::PerObject},
      {"Cadj=yes AdjustmentMethod=Attribute", Duplex::OneSided, false, std::nullopt},
  };
  for (const Case &c : cases) {
    Settled s(c.options);
    EXPECT_EQ(s.settings.duplex, c.duplex) << c.options;
    EXPECT_EQ(s.settings.twoSided(), c.duplex != Duplex::OneSided) << c.options;
    EXPECT_EQ(s.settings.watermark, c.watermark) << c.options;
    EXPECT_EQ(s.settings.colorAdjust, c.adjust) << c.options;
  }
}

// "TvIntLvValue" and "TvPageinsertValue" as the job options and the option file give them.
TEST(ReadJobOptions, InterleaveAndInsertedSheetCodes) {
  struct Case { const char *value; Interleave interleave; std::optional<InsertedSheet> sheet; };
  // Traced from the table: 2 gives printed interleaving and any other positive code gives blank
  // sheets. A negative code leaves no insert plan at all, and "x" acts like 0.
  const Case cases[] = {
      {"0", Interleave::None, InsertedSheet::Blank},
      {"1", Interleave::BlankSheets, InsertedSheet::PageOnFirstSide},
      {"2", Interleave::PrintedSheets, InsertedSheet::PageOnSecondSide},
      {"3", Interleave::BlankSheets, InsertedSheet::PagesOnBothSides},
      {"9", Interleave::BlankSheets, InsertedSheet::Nothing},
      {"-1", Interleave::None, std::nullopt},
      {"x", Interleave::None, InsertedSheet::Blank},
  };
  for (const Case &c : cases) {
    const std::string value = c.value;
    // The job and the file carry different page lists, 4 and 5, so the checks below can tell which
    // source filled the plan.
    Settled job("TvIntLvValue=" + value + " Pins=On TvPageinsertValue=" + value + " TvPageinsertNums=4");
    // No Pins line here: the file's TvPageinsertValue alone is enough to make a plan.
    Settled file("", "TvIntLvValue=" + value + "\nTvPageinsertValue=" + value + "\nTvPageinsertNums=5\n");
    for (const Settled *s : {&job, &file}) {
      EXPECT_EQ(s->settings.interleave, c.interleave) << c.value;
      EXPECT_EQ(s->settings.inserts.has_value(), c.sheet.has_value()) << c.value;
      if (s->settings.inserts && c.sheet) {
        EXPECT_EQ(s->settings.inserts->sheet, *c.sheet) << c.value;
      }
    }
    if (job.settings.inserts) {
      EXPECT_EQ(job.settings.inserts->pages, "4") << c.value;
    }
    if (file.settings.inserts) {
      EXPECT_EQ(file.settings.inserts->pages, "5") << c.value;
    }
  }
}

TEST(ReadJobOptions, WatermarkMarkerFileSwitchesTheWatermarkOffOnce) {
  std::string marker = "/tmp/77_Marker job";
  { std::ofstream(marker) << ""; }
  // A watermark-enabled job whose marker exists prints without the watermark, and the marker is
  // removed; the second run finds none and keeps the watermark.
  Settled first("Wren=true", "", "root", "Marker job");
  EXPECT_FALSE(first.settings.watermark);
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0);
  Settled second("Wren=true", "", "root", "Marker job");
  EXPECT_TRUE(second.settings.watermark);
  // A title with "/" never names a file outside /tmp.
  Settled slash("Wren=true", "", "root", "../etc/passwd");
  EXPECT_TRUE(slash.settings.watermark);
}

// Any local user can make a name in /tmp: only a marker the print system could have left
// (a plain file of the filter's user or root, one name, no link) counts, and only it goes.
TEST(ReadJobOptions, WatermarkMarkerMustBeThePrintSystemsOwnFile) {
  ScratchDir dir;
  const std::string target = dir.write("target", "");
  // The process id keeps the marker name apart from other runs sharing /tmp.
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
    // lstat looks at the link itself, so a symlink to the target counts as the marker still being
    // there.
    const bool removed = lstat(marker.c_str(), &st) != 0;
    EXPECT_EQ(job.settings.watermark, !c.honoured) << c.name;
    EXPECT_EQ(removed, c.honoured) << c.name;
    // Clears whatever was left so the next case plants into an empty name.
    if (!removed) S_ISDIR(st.st_mode) ? rmdir(marker.c_str()) : unlink(marker.c_str());
  }
  struct stat st;
  EXPECT_EQ(stat(target.c_str(), &st), 0);  // what a link named is never removed
}

TEST(ReadJobOptions, ColourAndMonochromeValues) {
  // CaHueMaster 12.7 becomes 12.0, while Cabt and CaYB keep their fractions; Malt is ignored under
  // CMYK.
  Settled colour("ColorModel=CMYK CaHueMaster=12.7 Cabt=1.5 CaYB=-2.25 Malt=3");
  EXPECT_EQ(colour.settings.colorMode, ColorMode::Color);
  EXPECT_FLOAT_EQ(colour.settings.hueMaster, 12.0f);
  EXPECT_FLOAT_EQ(colour.settings.brightnessValue, 1.5f);
  EXPECT_FLOAT_EQ(colour.settings.yellowBlue, -2.25f);
  EXPECT_EQ(colour.settings.brightnessMonoValue, 0);
  // Mono values are scaled by ten and cut toward zero: -2.37 gives -23 and 1.99 gives 19.
  Settled mono("ColorModel=Gray Malt=-2.37 Mact=1.99");
  EXPECT_EQ(mono.settings.colorMode, ColorMode::Mono);
  EXPECT_EQ(mono.settings.brightnessMonoValue, -23);
  EXPECT_EQ(mono.settings.contrastMonoValue, 19);
}

// The cover keys of the job options and of the option file, which wins.
TEST(ApplyUserOptionFile, CoverChoicesFromOptionsAndFile) {
  // Radio button state 2 turns on both covers, and state 1 from the file turns it off.
  Settled fromOptions("TvCovermodeRadioButtonState=2 TvCoverModeValue=5");
  EXPECT_TRUE(fromOptions.settings.bothCovers);
  EXPECT_EQ(fromOptions.settings.covermodeCode, 5);
  Settled fromFile("TvCovermodeRadioButtonState=2 TvCoverModeValue=5",
                   "TvCovermodeRadioButtonState=1\nTvCoverModeValue=12\nMact=0.5\n");
  EXPECT_FALSE(fromFile.settings.bothCovers);
  EXPECT_EQ(fromFile.settings.covermodeCode, 12);
  // The file's Mact=0.5 becomes 5, the same tenfold scale as the job options.
  EXPECT_EQ(fromFile.settings.contrastMonoValue, 5);
  EXPECT_EQ(fromFile.settings.brightnessMonoValue, 0);
  EXPECT_TRUE(Settled("", "TvCovermodeRadioButtonState=2\n").settings.bothCovers);
}

// The option file's "Pins" switches nothing: its "TvPageinsertValue" does, and its page list
// only fills a plan the job already has.
TEST(ApplyUserOptionFile, InsertedSheetsFromTheFile) {
  EXPECT_FALSE(Settled("", "Pins=On\nTvPageinsertNums=4,9\n").settings.inserts);
  // A negative TvPageinsertValue in the file removes the plan the job options made.
  Settled off("Pins=On TvPageinsertNums=3", "TvPageinsertValue=-4\nTvPageinsertNums=4,9\n");
  EXPECT_FALSE(off.settings.inserts);
  // The file changes the sheet kind, but the job's page list 3 stays.
  Settled kept("Pins=On TvPageinsertValue=1 TvPageinsertNums=3", "TvPageinsertValue=3\n");
  ASSERT_TRUE(kept.settings.inserts);
  EXPECT_EQ(kept.settings.inserts->sheet, InsertedSheet::PagesOnBothSides);
  EXPECT_EQ(kept.settings.inserts->pages, "3");
}

TEST(ReadJobOptions, PageInsertionNeedsTheExactSwitch) {
  Settled on("Pins=On TvPageinsertNums=3,5");
  ASSERT_TRUE(on.settings.inserts);
  EXPECT_EQ(on.settings.inserts->sheet, InsertedSheet::Blank);
  EXPECT_EQ(on.settings.inserts->pages, "3,5");
  // Lowercase "on" does not count, even with a value and a page list present.
  Settled lower("Pins=on TvPageinsertValue=2 TvPageinsertNums=3");
  EXPECT_FALSE(lower.settings.inserts);
  // The PPD's custom page list as a print dialog sends it; the option file's list stays as stored.
  Settled dialog("Pins=On TvPageinsertNums=Custom.3,5");
  ASSERT_TRUE(dialog.settings.inserts);
  EXPECT_EQ(dialog.settings.inserts->pages, "3,5");
  Settled stored("Pins=On TvPageinsertNums=Custom.3,5", "TvPageinsertNums=Custom.2,4\n");
  ASSERT_TRUE(stored.settings.inserts);
  // The Custom. prefix is stripped only from the job option, not from the file's list.
  EXPECT_EQ(stored.settings.inserts->pages, "Custom.2,4");
}

TEST(ApplyUserOptionFile, OverridesFromTheFileOnlyForKnownUsers) {
  // Traced outcomes: Malt 1.26 becomes 12, while RMact stays -3.5 unscaled. ColBalBlackLow lands
  // at index 15 and ColBalCyanFull at index 0.
  const std::string file =
      "CustomJobName=Payroll\nCustomAccountID=5\nPins=On\nTvPageinsertValue=3\nfCabt=2.5\nMalt=1.26\n"
      "fTCaHr=4\nRMact=-3.5\nColBalBlackLow=-2\nColBalCyanFull=7\nAccessCode=1234\n";
  Settled known("Wtxt=Custom.Top\\ Secret", file);
  const JobSettings &s = known.settings;
  EXPECT_EQ(s.info.jobName, "Payroll");
  EXPECT_TRUE(s.info.accounting);
  EXPECT_TRUE(s.info.privatePrint);
  ASSERT_TRUE(s.inserts);
  EXPECT_EQ(s.inserts->sheet, InsertedSheet::PagesOnBothSides);
  EXPECT_FLOAT_EQ(s.brightnessValue, 2.5f);
  EXPECT_EQ(s.brightnessMonoValue, 12);
  EXPECT_FLOAT_EQ(s.textAdjust.hueRed, 4.0f);
  EXPECT_FLOAT_EQ(s.imageAdjust.contrastMonoValue, -3.5f);
  EXPECT_EQ(s.colorBalance[15], -2);
  EXPECT_EQ(s.colorBalance[0], 7);
  EXPECT_EQ(s.watermarkCustomText, "Top Secret");

  // For an unknown user no file values apply, and the job option's custom watermark text is
  // dropped as well.
  Settled unknown("Wtxt=Custom.Top\\ Secret", file, "no-such-user-tav");
  EXPECT_EQ(unknown.settings.info.jobName, "Report");
  EXPECT_EQ(unknown.settings.watermarkCustomText, "");
  EXPECT_FALSE(unknown.settings.info.privatePrint);
  EXPECT_FALSE(unknown.settings.info.accounting);
  EXPECT_FALSE(unknown.settings.inserts);
}

TEST(ApplyUserOptionFile, LongValuesAreCutToTheRecord) {
  Settled s("", "CustomJobName=" + std::string(9000, 'n') + "\n");
  // The 9000-byte name is cut to one byte less than kSettingsTextBytes.
  EXPECT_EQ(s.settings.info.jobName.size(), kSettingsTextBytes - 1);
}

TEST(CustomWatermarkText, ExtractionRules) {
  struct Case { const char *options; const char *text; bool found; };
  // A Custom. prefix is stripped and an escaped space kept. A Custom. value under a later key wins
  // over a plain Wtxt. A key without "=" counts as not found.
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
  // With a limit of 64, a 64-byte value comes back as 63 bytes.
  EXPECT_EQ(extractCustomOptionText("Wtxt=" + std::string(64, 'w'), "Wtxt", 64).size(), 63u);
  EXPECT_FALSE(isCustomWatermarkText("Draft"));
  // The comparison is case-sensitive: only "Draft" itself is not custom text, while "draft" and ""
  // are.
  EXPECT_TRUE(isCustomWatermarkText("draft"));
  EXPECT_TRUE(isCustomWatermarkText(""));
}

TEST(TextHelpers, UserNamesPrefixesNumbersAndStamps) {
  // Traced results: the first backslash is removed, a later one stays, and a trailing one is
  // dropped.
  EXPECT_EQ(unescapeUserName("ab\\cd"), "abcd");
  EXPECT_EQ(unescapeUserName("x\\y\\zw"), "xy\\zw");
  EXPECT_EQ(unescapeUserName("abc\\"), "abc");
  // True when either string is a prefix of the other, so "%%Pa" and "" both match.
  EXPECT_TRUE(prefixMatch("%%Page: 1 1\n", "%%Page:"));
  EXPECT_TRUE(prefixMatch("", "%%EOF"));
  EXPECT_TRUE(prefixMatch("%%Pa", "%%Page:"));
  EXPECT_FALSE(prefixMatch("%%Trailer", "%%Page:"));
  EXPECT_EQ(firstNumber("/Pages 12 def"), 12u);
  EXPECT_EQ(firstNumber("none"), 0u);
  // 4294967297 is 2^32 + 1, so the parsed value wraps to 1.
  EXPECT_EQ(firstNumber("4294967297"), 1u);

  JobSettings s;
  s.info.jobName = std::string(70, 'a');
  // The stamp is 79 bytes, and its first 66 bytes are 65 bytes of the name followed by a space.
  std::string stamped = stampJobName(s, 80);
  EXPECT_EQ(stamped.size(), 79u);
  EXPECT_EQ(stamped.substr(0, 66), std::string(65, 'a') + " ");
  s.info.jobName = std::string(64, 'a') + "\xc3\xa9" + "zz";  // the 66th byte continues a character
  EXPECT_EQ(stampJobName(s, 80).substr(0, 65), std::string(64, 'a') + " ");
}

}  // namespace
