/*
 * Tests rewriteSetup. It copies the %%BeginSetup section and rewrites feature blocks by the job's
 * options, the user's option file, the PPD and the policy verdict. SetupJob builds a spool of the
 * section, %%EndSetup and a page line, applies the option file the way the entry does, and runs
 * the stage from %%BeginSetup; it can also return the section without its two markers. Cases cover
 * duplex, media and watermark text, custom strings, the collate hold for private print and
 * mailboxes, accounting numbers, policy rewrites and a spool that ends early.
 */
#include "psfilter/setup_rewrite.h"
#include "psfilter/private_print_code.h"

#include "common/credentials.h"
#include "common/fatal.h"
#include "support/stage_run.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Wraps code in a bracketed feature block. The code must end in a newline, since %%EndFeature
// follows it directly; empty code gives a block with nothing between the comments.
std::string feature(const std::string &heading, const std::string &code) {
  return "[{\n%%BeginFeature: *" + heading + "\n" + code + "%%EndFeature\n} stopped cleartomark\n";
}

// Keys are read once from the source tree. The optional is dereferenced, so encryption must
// succeed.
std::string encrypted(const std::string &plain) {
  static const CredentialSettings keys =
      readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  return *encryptCredential(plain, keys);
}

// One setup stage: the section, the job options, then whatever the test sets before run().
struct SetupJob {
  StageRun stage;
  // The page line after %%EndSetup lets tests check that the stage stops at the end of the setup.
  SetupJob(const std::string &section, const std::string &options, const std::string &user = "root")
      : stage("%%BeginSetup\n" + section + "%%EndSetup\n%%Page: 1 1\n", options, user) {}
  JobSettings &s() { return stage.run.job.settings; }
  // The printer option file, applied as the entry applies it.
  void optionFile(const std::string &content) {
    stage.optionFile(content);
    // Settings from the file are applied before the access code is read, as the entry does. Tests
    // that call stage.optionFile directly skip both steps.
    applyUserOptionFile(s(), stage.run.job.args.options, stage.run.job.optionFile);
    stage.run.job.accessCode = storedAccessCode(stage.run.job.optionFile, stage.run.job.host);
  }
  std::string run() {
    stage.seekLine("%%BeginSetup");
    rewriteSetup(stage.run.cursor, stage.run.job);
    return stage.output();
  }
  // The setup section as written, without "%%BeginSetup" and "%%EndSetup".
  std::string section() {
    std::string out = run();
    // 13 is the length of "%%BeginSetup\n". The length runs to the last %%EndSetup line, so
    // anything written after it is cut too.
    return out.substr(13, out.rfind("%%EndSetup\n") - 13);
  }
};

TEST(SetupRewrite, ColourJobKeepsItsSetupApartFromDuplexMediaAndWatermarkText) {
  const std::string front = feature("CvrM Tray2", "<</MediaPosition 2>> setpagedevice\n");
  const std::string section =
      "% comment\n"s + feature("Duplex DuplexNoTumble", "<</Duplex true>>setpagedevice\n") + front +
      feature("BackCvrM Tray3", "<</MediaPosition 3>> setpagedevice\n") +
      feature("Pmed Tray4", "<</MediaPosition 4>> setpagedevice\n") +
      feature("Tmed Tray5", "<</MediaPosition 5>> setpagedevice\n") + front +
      feature("Watermark Draft", "/WMTEXT (DRAFT) def\n/WMSIZE 72 def\n") + "\0\x01 binary\n"s +
      feature("Duplex DuplexTumble", "<</Duplex true>>setpagedevice\n");
  // In this colour job without duplex options, the first duplex block becomes Duplex None with
  // statusdict code, while the later DuplexTumble block stays. The first CvrM block and the
  // BackCvrM, Pmed and Tmed blocks are emptied to a bare heading, but the repeated CvrM block is
  // kept. The stored custom watermark drops the /WMTEXT line but keeps /WMSIZE, and the binary
  // bytes pass.
  SetupJob job(section, "ColorModel=CMYK");
  job.optionFile("CustomWatermarkSet=Mine\n");
  const std::string emptied = "[{\n%%BeginFeature:\n%%EndFeature\n} stopped cleartomark\n";
  EXPECT_EQ(job.run(),
            "%%BeginSetup\n% comment\n"
            "[{\n%%BeginFeature: *Duplex None\nstatusdict begin false setduplexmode false settumble end\n"
            "%%EndFeature\n} stopped cleartomark\n" +
                emptied + emptied + emptied + emptied + front +
                "[{\n%%BeginFeature: *Watermark Draft\n/WMSIZE 72 def\n%%EndFeature\n} stopped cleartomark\n"
                "\0\x01 binary\n"s + feature("Duplex DuplexTumble", "<</Duplex true>>setpagedevice\n") +
                "%%EndSetup\n");
  // The rest of the document is left for the next stage.
  job.stage.run.cursor.next();
  // One step past the line the stage stopped on is the page line, so the stage did not read past
  // %%EndSetup.
  EXPECT_EQ(job.stage.run.cursor.line, "%%Page: 1 1\n");
  EXPECT_EQ(job.s().cvmediaStr, "");
}

TEST(SetupRewrite, CustomWatermarkTextDropsEveryTextLineOfTheSetup) {
  // Whatever the document's lines are next to: more text, other code, another block, the end
  // of the setup (which must still end the stage).
  struct Case {
    std::string name, section, expected;
  };
  // The last two sections have no brackets: a bare /WMTEXT line right before %%EndSetup, and one
  // right before a duplex block, which is still rewritten.
  const std::vector<Case> cases = {
      {"apart in one block", feature("TvWatermark Draft", "/WMTEXT (DRAFT) def\n/WMSIZE 72 def\n/WMTEXT (again) def\n"),
       feature("TvWatermark Draft", "/WMSIZE 72 def\n")},
      {"one after another", feature("TvWatermark Draft", "/WMTEXT (DRAFT) def\n/WMTEXT (again) def\n/WMSIZE 9 def\n"),
       feature("TvWatermark Draft", "/WMSIZE 9 def\n")},
      {"in two blocks", feature("TvWatermark Draft", "/WMTEXT (DRAFT) def\n") + feature("TvWatermark Copy", "/WMTEXT (COPY) def\n"),
       feature("TvWatermark Draft", "") + feature("TvWatermark Copy", "")},
      {"before the end of the setup", "/WMTEXT (late) def\n", ""},
      {"then a rewritten block", "/WMTEXT (x) def\n%%BeginFeature: *Duplex DuplexNoTumble\n<</Duplex true>>setpagedevice\n%%EndFeature\n",
       "%%BeginFeature: *Duplex None\nstatusdict begin false setduplexmode false settumble end\n%%EndFeature\n"},
  };
  for (const Case &c : cases) {
    // Wtxt=Custom.Mine asks for custom text, so every /WMTEXT line in the setup is dropped
    // wherever it stands, while the other lines stay.
    SetupJob job(c.section, "ColorModel=CMYK Wren=True Wtxt=Custom.Mine");
    job.optionFile("");
    EXPECT_EQ(job.run(), "%%BeginSetup\n" + c.expected + "%%EndSetup\n") << c.name;
    job.stage.run.cursor.next();
    // Even when the dropped line is the last one before %%EndSetup, the stage stops there.
    EXPECT_EQ(job.stage.run.cursor.line, "%%Page: 1 1\n") << c.name;
  }
}

TEST(SetupRewrite, CustomTextStringLeftOpenByABackslashIsClosed) {
  // CUPS pushes the text with octal escapes for parentheses and control bytes, but a backslash
  // as it is; only an odd run at the end leaves the string open.
  struct Case {
    std::string pushed, written;
  };
  const std::vector<Case> cases = {
      {"(B\\)\n", "(B\\\\)\n"},
      {"(B\\\\\\)\r\n", "(B\\\\\\\\)\r\n"},
      {"(B\\\\)\n", "(B\\\\)\n"},
      {"(B)\n", "(B)\n"},
      {"(a\\050b\\051)\n", "(a\\050b\\051)\n"},
      {"()\n", "()\n"},
      {"pop\n", "pop\n"},
  };
  for (const Case &c : cases) {
    // The text follows the CustomWtxt heading. A run of backslashes right before the closing
    // parenthesis is counted, and an odd run gets one more. So (B\) becomes (B\\) and three
    // backslashes become four, while two stay as they are; octal escapes and the CRLF ending are
    // kept.
    const std::string block = "%%BeginFeature: *CustomWtxt True\n" + c.pushed + "pop\n/WMSIZE 60 def\n%%EndFeature\n";
    SetupJob job(block, "ColorModel=CMYK Wren=True Wtxt=Custom.B");
    job.optionFile("");
    std::string expected = block;
    // Only the pushed line changes. In the pop case the first pop line found is the pushed one,
    // and it is written unchanged.
    expected.replace(expected.find(c.pushed), c.pushed.size(), c.written);
    EXPECT_EQ(job.section(), expected) << c.pushed;
  }
}

TEST(SetupRewrite, DuplexFollowsTheJobAndTheMailboxBooklet) {
  struct Case {
    std::string options, optionFile, expected;
  };
  const std::string none = "Duplex None\nstatusdict begin false setduplexmode false settumble end\n";
  const std::string tumble = "Duplex DuplexTumble\nstatusdict begin true setduplexmode true settumble end\n";
  // With no duplex option the block becomes Duplex None. DuplexNoTumble and DuplexTumble write
  // setduplexmode true with settumble false or true. A mailbox together with any booklet setting
  // forces Duplex None, while either one alone keeps tumble.
  const std::vector<Case> cases = {
      {"", "", none},
      {"Duplex=DuplexNoTumble", "", "Duplex DuplexNoTumble\nstatusdict begin true setduplexmode false settumble end\n"},
      {"Duplex=DuplexTumble", "", tumble},
      {"Duplex=DuplexTumble", "CustomBox=3\nTCBooklet=Left\n", none},
      {"Duplex=DuplexTumble", "CustomBox=3\nTCBooklet=RightEdge\n", none},
      {"Duplex=DuplexTumble", "CustomBox=3\n", tumble},
      {"Duplex=DuplexTumble", "TCBooklet=Left\n", tumble},
  };
  for (const Case &c : cases) {
    SetupJob job(feature("Duplex DuplexNoTumble", "<</Duplex true>>setpagedevice\n"), "ColorModel=CMYK " + c.options);
    // stage.optionFile is used without SetupJob's settings step, yet the booklet cases still
    // differ, so the duplex rule goes by the file as the stage holds it.
    job.stage.optionFile(c.optionFile);
    EXPECT_EQ(job.section(), "[{\n%%BeginFeature: *" + c.expected + "%%EndFeature\n} stopped cleartomark\n")
        << c.options << " / " << c.optionFile;
  }
}

TEST(SetupRewrite, EndOfSetupCarriesTransferTextAndWatermarkTurn) {
  const std::string landscape =
      " com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.=2";
  struct Case {
    std::string options, pageSetupText, expected;
  };
  // A colour job adds nothing. A job without ColorModel=CMYK adds a line holding pageSetupText
  // before %%EndSetup, which is an empty line when the text is empty. A watermark on the landscape
  // ticket adds a /WMANGLE turn of 90 after %%EndSetup; watermark or landscape alone adds nothing.
  const std::vector<Case> cases = {
      {"ColorModel=CMYK", "", "%%BeginSetup\n%%EndSetup\n"},
      {"", "", "%%BeginSetup\n\n%%EndSetup\n"},
      {"", "GAMMA", "%%BeginSetup\nGAMMA\n%%EndSetup\n"},
      {"ColorModel=CMYK Wren=true" + landscape, "", "%%BeginSetup\n%%EndSetup\n/WMANGLE WMANGLE 90 sub def\n"},
      {"ColorModel=CMYK Wren=true", "", "%%BeginSetup\n%%EndSetup\n"},
      {"ColorModel=CMYK" + landscape, "", "%%BeginSetup\n%%EndSetup\n"},
  };
  for (const Case &c : cases) {
    SetupJob job("", c.options);
    job.stage.run.job.pageSetupText = c.pageSetupText;
    // The duplex rule always acts; a section without the feature shows the end rule alone.
    EXPECT_EQ(job.run(), c.expected) << c.options;
  }
}

// The document's own collate block: HoldType 0, with a placeholder code that is popped rather than
// put.
const std::string kPpdCollate =
    "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
    "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 1 put dup /HoldType 0 put dup "
    "/HoldKey (5827) pop pop pop <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n";

// The block the rewrite writes for private print: heading PrivatePrint, HoldType 1, and the
// escaped code put as HoldKey.
std::string privateText(const std::string &key) {
  return "%%BeginFeature: *TCCollate1 PrivatePrint\n"
         "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
         "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 1 put dup /HoldType 1 put "
         "/HoldKey (" + key + ") put <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n"
         "%%EndFeature\n";
}

// The block the rewrite writes for a mailbox: heading None, Hold 4, the escaped password as
// HoldKey and the box numbers as Destination.
std::string mailboxText(const std::string &password, const std::string &box) {
  return "%%BeginFeature: *TCCollate1 None\n"
         "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
         "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 4 put dup /HoldType 1 put "
         "dup /HoldKey (" + password + ") put dup /Destination [" + box +
         "] put <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n%%EndFeature\n";
}

TEST(SetupRewrite, CollateFeatureHoldsPrivateAndMailboxJobs) {
  std::string patched = kPpdCollate;
  // The expected form when a stored code meets the document's own block. HoldType 0 turns to 1,
  // and the 18 bytes of "(5827) pop pop pop" are replaced by "(4711) put" padded with spaces to
  // the same 18.
  patched.replace(patched.find("/HoldType 0"), 11, "/HoldType 1");
  patched.replace(patched.find("(5827) pop pop pop"), 18, "(4711) put        ");
  struct Case {
    std::string user, options, optionFile, expected;
  };
  const std::string original = "%%BeginFeature: *TCCollate1 AccessCode\n" + kPpdCollate + "%%EndFeature\n";
  // Only a code that decrypts is written; no code, or the zz placeholder, leaves the key empty.
  // Without PrivatePrint, a decrypted code goes into the document's block in place of its
  // placeholder, while zz leaves the block as it is.
  const std::vector<Case> cases = {
      {"root", "", "PrivatePrint=1\nAccessCode=" + encrypted("4711") + "\n", privateText("4711")},
      {"root", "", "PrivatePrint=1\n", privateText("")},
      // The PPD's public placeholder code never holds the job (the entry refuses such jobs).
      {"root", "", "PrivatePrint=1\nAccessCode=zz\n", privateText("")},
      // The document's own private-print code gets the code in place of its placeholder.
      {"root", "", "AccessCode=" + encrypted("4711") + "\n",
       "%%BeginFeature: *TCCollate1 AccessCode\n" + patched + "%%EndFeature\n"},
      {"root", "", "AccessCode=zz\n", original},
      // Codes of other lengths, and characters that would end the string, stay inside it.
      {"root", "", "PrivatePrint=1\nAccessCode=" + encrypted("12)\\9x") + "\n", privateText("12\\)\\\\9x")},
      {"root", "", "CustomBox=3\nCustomBoxPassword=" + encrypted("p(w") + "\n", mailboxText("p\\(w", "3")},
      {"root", "", "CustomBox=3\nCustomBoxPassword=nothex\n", mailboxText("", "3")},
      // A mailbox that is not plain numbers leaves the feature as it would be without it.
      {"root", "", "PrivatePrint=1\nCustomBox=1 2] put (x\n", privateText("")},
      // An unknown user's private print settings are not used; the "Rot" hold still gathers.
      {"nosuchuser-tav", "Rot=7", "PrivatePrint=1\nAccessCode=" + encrypted("4711") + "\n", original},
  };
  for (const Case &c : cases) {
    SetupJob job(feature("TCCollate1 AccessCode", kPpdCollate), "ColorModel=CMYK " + c.options, c.user);
    job.optionFile(c.optionFile);
    EXPECT_EQ(job.section(), "[{\n" + c.expected + "} stopped cleartomark\n") << c.optionFile;
  }
  // Without a hold the feature is the document's.
  SetupJob plain(feature("TCCollate1 AccessCode", kPpdCollate), "ColorModel=CMYK");
  // No option file is ever applied here, so no hold applies and the block is copied as is.
  EXPECT_EQ(plain.section(), feature("TCCollate1 AccessCode", kPpdCollate));
}

// A job that asks for private print is refused before any output unless the user's access code
// decrypts; the code is kept for the collate rule.
TEST(SetupRewrite, MailboxDestinationIsNumbersOnly) {
  const std::string original = feature("TCCollate1 None", kPpdCollate);
  struct Case {
    std::string box, destination;  // destination empty: the feature stays the document's
  } cases[] = {
      {"3", "3"},
      {"-1.5 +2 .5 7.", "-1.5 +2 .5 7."},
      {"  4 \t 5\r", "4 5"},
      {"5 quit 1", ""},
      {"quit", ""},
      {"1e5", ""},
      {"16#FF", ""},
      {"1.2.3", ""},
      {"5-3", ""},
      {"+", ""},
      {".", ""},
      {"3]", ""},
      {"(3)", ""},
      {"3 /Destination", ""},
      {" ", ""},
  };
  for (const Case &c : cases) {
    SetupJob job(original, "ColorModel=CMYK");
    job.optionFile("CustomBox=" + c.box + "\n");
    EXPECT_EQ(job.section(), c.destination.empty() ? original : "[{\n" + mailboxText("", c.destination) + "} stopped cleartomark\n")
        << "CustomBox=" << c.box;
  }
}

TEST(SetupRewrite, AccountingSetsTheManagementNumber) {
  const std::string accounting = feature("TvManagment None", "\n(0) statusdict /setmanagementnumber get exec\n");
  SetupJob job(accounting + accounting, "ColorModel=CMYK");
  job.optionFile("CustomAccountID=77(1)\\\n");
  EXPECT_EQ(job.section(),
            "[{\n%%BeginFeature: *TvManagment Custom\n(77\\(1\\)\\\\) statusdict /setmanagementnumber get exec\n"
            "%%EndFeature\n} stopped cleartomark\n" + accounting);
  // The custom form carries its number on the line after the heading.
  SetupJob custom("[{\n%%BeginFeature: *CustomTvManagment True\n  0042x\n%%EndFeature\n} stopped cleartomark\n",
                  "ColorModel=CMYK");
  // From the line "  0042x" the number 42 is taken: the blanks, the leading zeros and the trailing
  // x drop away.
  EXPECT_EQ(custom.section(),
            "[{\n%%BeginFeature: *CustomTvManagment True\n(42) statusdict /setmanagementnumber get exec\n"
            "%%EndFeature\n} stopped cleartomark\n");
}

// The policy-driven rules, with the verdict and the enforcement flags set as enforcement leaves them.
struct PolicyCase {
  std::string name;
  std::string section;
  // When true, a PolicyReply is set carrying the two flags below. When false there is no verdict
  // and those flags go unused.
  bool reply;
  bool ecoPrintEnforced, colorRestricted;
  // Copied into the job settings before the run.
  int ecoprintForced, duplexConflict, ecoprintConflict;
  std::string options;
  std::string expected;
  // The cvmediaStr expected after the run.
  std::string cvmedia;
};

TEST(SetupRewrite, PolicyVerdictRewritesTonerColourGlossAndMedia) {
  const std::string ecop = feature("Ecop None", "<</EconoMode false>> setpagedevice\n");
  const std::string ecopOn = feature("Ecop Level1", "<</EconoMode true /EconoLevel 1>> setpagedevice\n");
  const std::string color = feature("ColorModel CMYK", "<</ProcessColorModel /DeviceCMYK>>setpagedevice\n");
  const std::string gloss = feature("TCGlossmode On", "<</Gloss true>> setpagedevice\n");
  const std::string media = feature("MediaType Transparency", "<</MediaType (Transparency)>> setpagedevice\n");
  // With the fixture PPD, forced toner save turns Ecop None into Level3 with that choice's code;
  // when not forced the block stays. With a verdict, restricted colour becomes ColorModel Gray
  // unless the options ask for CMYK, a gloss conflict becomes Glossmode Off, and a duplex conflict
  // turns only the first MediaType block into Plain. Without a verdict nothing is rewritten.
  const std::vector<PolicyCase> cases = {
      {"forced toner save, six levels", ecop, true, true, false, 1, 0, 0, "",
       feature("Ecop Level3", "<</EconoMode true /EconoLevel 3>> setpagedevice\n"), ""},
      {"not forced", ecop, true, true, false, 0, 0, 0, "", feature("Ecop None", "<</EconoMode false>> setpagedevice\n"),
       ""},
      {"already saving", ecopOn, true, true, false, 1, 0, 0, "",
       feature("Ecop None", "<</EconoMode true /EconoLevel 1>> setpagedevice\n"), ""},
      {"no verdict", ecop + color + gloss, false, true, true, 1, 0, 1, "", ecop + color + gloss, ""},
      {"colour restricted", color, true, false, true, 0, 0, 0, "",
       feature("ColorModel Gray", "<</ProcessColorModel /DeviceGray>>setpagedevice\n"), ""},
      {"colour allowed", color, true, false, true, 0, 0, 0, "ColorModel=CMYK",
       feature("ColorModel CMYK", "<</ProcessColorModel /DeviceCMYK>>setpagedevice\n"), ""},
      {"gloss conflict", gloss, true, false, false, 0, 0, 1, "",
       feature("Glossmode Off", "<</Gloss false>> setpagedevice\n"), ""},
      {"media conflict", media + media, true, false, false, 0, 1, 0, "",
       feature("MediaType Plain", "<</MediaType (Plain)>> setpagedevice\n") + media, ""},
      {"media kept", media, false, false, false, 0, 0, 0, "", media, " "},
  };
  for (const PolicyCase &c : cases) {
    SetupJob job(c.section, c.options);
    job.stage.usePpd(fixture("tavolen-features.ppd"));
    if (c.reply) {
      job.stage.run.job.reply = PolicyReply{};
      job.stage.run.job.reply->ecoPrintEnforced = c.ecoPrintEnforced;
      job.stage.run.job.reply->colorRestricted = c.colorRestricted;
    }
    job.s().ecoprintForced = c.ecoprintForced;
    job.s().duplexConflict = c.duplexConflict;
    job.s().ecoprintConflict = c.ecoprintConflict;
    // Monochrome jobs end their setup with the (here empty) transfer text line.
    const std::string end = c.options.find("CMYK") == std::string::npos ? "\n" : "";
    EXPECT_EQ(job.section(), c.expected + end) << c.name;
    // In the last case the kept media block leaves a single space in cvmediaStr.
    EXPECT_EQ(job.s().cvmediaStr, c.cvmedia) << c.name;
  }
}

TEST(SetupRewrite, PolicyRulesUseTheChoicesThePpdHas) {
  const std::string ecop = feature("Ecop None", "<</EconoMode false>> setpagedevice\n");
  const std::string gloss = feature("TCGlossmode On", "<</Gloss true>> setpagedevice\n");
  // Runs a job with toner save forced and a gloss conflict against a PPD written from ppdText, or
  // against no PPD when the text is empty. The options are empty, so the monochrome end line is
  // expected, and gloss stays in every case since these PPDs have no gloss option.
  auto forced = [&](const std::string &ppdText) {
    SetupJob job(ecop + gloss, "");
    if (!ppdText.empty()) job.stage.usePpd(job.stage.dir.write("q.ppd", ppdText));
    job.stage.run.job.reply = PolicyReply{};
    job.stage.run.job.reply->ecoPrintEnforced = true;
    job.s().ecoprintForced = true;
    job.s().ecoprintConflict = true;
    return job.section();
  };
  const std::string header = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
                             "*LanguageEncoding: ISOLatin1\n*ModelName: \"Q\"\n*ShortNickName: \"Q\"\n"
                             "*NickName: \"Q\"\n*PCFileName: \"Q.PPD\"\n*Manufacturer: \"Tavolen\"\n*Product: \"(Q)\"\n"
                             "*PSVersion: \"(3010.000) 0\"\n";
  // Two levels: the second choice, named "On".
  EXPECT_EQ(forced(header + "*OpenUI *Ecop: PickOne\n*DefaultEcop: Off\n*Ecop Off: \"<</EconoMode false>>"
                            "setpagedevice\"\n*Ecop Save: \"<</EconoMode true>>setpagedevice\"\n*CloseUI: *Ecop\n"),
            feature("Ecop On", "<</EconoMode true>>setpagedevice\n") + gloss + "\n");
  // Options the PPD lacks leave the features as the document has them.
  EXPECT_EQ(forced(header), ecop + gloss + "\n");
  // With no PPD file at all, the result is the same as with the header-only PPD.
  EXPECT_EQ(forced(""), ecop + gloss + "\n");
}

TEST(SetupRewrite, EndsCleanlyWhereTheSpoolEnds) {
  // A hold block cut short by the end of the spool is written as gathered; the stage ends there.
  StageRun stage("%%BeginSetup\n[{\n%%BeginFeature: *TCCollate1 x\ncode\0\n"s, "ColorModel=CMYK Rot=7");
  stage.seekLine("%%BeginSetup");
  rewriteSetup(stage.run.cursor, stage.run.job);
  EXPECT_EQ(stage.output(), "%%BeginSetup\n[{\n%%BeginFeature: *TCCollate1 x\ncode\0\n"s);
  EXPECT_TRUE(stage.run.cursor.line.empty());
  // Nothing at all when the prolog stage already met the end.
  StageRun empty("", "");
  rewriteSetup(empty.run.cursor, empty.run.job);
  // With nothing in the spool, the stage writes nothing.
  EXPECT_EQ(empty.output(), "");
}

}  // namespace
