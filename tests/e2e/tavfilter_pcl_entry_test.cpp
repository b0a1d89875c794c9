// tavfilter_pcl as CUPS runs it: arguments, the PJL job header and trailer, PPD flags and
// defaults, option-file values, stored logins, media and finishing commands.
#include "common/credentials.h"
#include "support/pcl_filter_job.h"
#include "support/private_cupsd.h"
#include "support/pcl_reader.h"
#include "support/raster_stream.h"

#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

// One small monochrome A4 page with a mark on its first row.
std::string smallJob(unsigned copies = 1, unsigned pages = 1) {
  // At 1 bit per pixel the 16-pixel row is 2 bytes wide, so the mark {0xF0, 0x0F} fills the whole
  // first row; WholeJobOfOnePage expects it as one 2-byte row transfer.
  cups_page_header2_t h = rasterHeader(16, 4, CUPS_CSPACE_K, 1, 600, 595, 842);
  // Copies are set in the raster header of every page, which is where the copy tests below take
  // their count from.
  h.NumCopies = copies;
  std::vector<RasterPageData> list;
  for (unsigned i = 0; i < pages; ++i) {
    RasterPageData page = blankPage(h);
    page.rows[0] = {0xF0, 0x0F};
    list.push_back(page);
  }
  return writeRasterStream(list);
}

// Uses the key settings the source tree ships, so the values the tests encrypt below go through
// the same settings file as the filter's decryption.
CredentialSettings shippedKeys() {
  return readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
}

// Swaps only the first occurrence of from; from must be in the fixture, since a missing match
// gives npos and std::string::replace then throws std::out_of_range.
std::string fixturePpdWith(const std::string &from, const std::string &to) {
  std::string ppd = readFile(fixture("tavolen-raster.ppd"));
  size_t at = ppd.find(from);
  ppd.replace(at, from.size(), to);
  return ppd;
}

// The trailer names the job "Scan", the title a PclFilterJob keeps unless a test sets another, as
// the argument dump below shows; its PJL lines end in CR LF.
const char kTrailerEnd[] = "\x1b%-12345X@PJL EOJ NAME=\"Scan\"\r\n@PJL RDYMSG DISPLAY=\"\"\r\n\x1b%-12345X";

// Four or seven job arguments are refused just as in tavfilter; ends_with is used because the
// filter may write its start-up lines before the usage.
TEST(TavfilterPclEntry, BadArgumentCounts) {
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"q"}, {"q", "1", "u", "t", "1"}, {"q", "1", "u", "t", "1", "", "f", "x"}}) {
    ProgramResult r = runProgram({builtProgram("tavfilter_pcl"), args});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("ERROR: tavfilter_pcl job-id user title copies options [file]\n")) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Login ID, password and access code values become "***" while JobName keeps its value; arg7 shows
// "(null)" because no file argument is given, and the ID digits must appear nowhere on standard
// error.
TEST(TavfilterPclEntry, ArgumentDumpMasksStoredSecrets) {
  PclFilterJob job;
  job.input = smallJob();
  job.options = "TvUserLoginIDValue=0011 TvUserLoginPasswordValue='a b' JobName=x AccessCode=12";
  ProgramResult r = job.run();
  EXPECT_TRUE(r.err.starts_with("Starting tavfilter_pcl\narg1 Office\narg2 7\narg3 alice\narg4 Scan\narg5 1\n"
                                "arg6 TvUserLoginIDValue=*** TvUserLoginPasswordValue=*** JobName=x "
                                "AccessCode=***\narg7 (null)\n"))
      << r.err;
  EXPECT_EQ(r.err.find("0011"), std::string::npos);
}

// Titles, user names and options come from whoever submitted the job: in the argument dump
// none may start a scheduler message of its own, and no secret option may show, however its
// name is spelt or quoted.
TEST(TavfilterPclEntry, ArgumentDumpForgesNoMessageAndShowsNoSecret) {
  // The cases show control bytes turned into \xNN escapes (newline \x0a, carriage return \x0d,
  // escape \x1b) so injected text stays on its arg line, and masking that holds whatever the
  // name's case, a space before "=", quotes, braces or a backslash before it. A masked value ends
  // at the next space even inside an opened quote: "Hunter2a b'=2" keeps " b'=2". The "Hunter2"
  // secret covers both values of its case.
  struct Case {
    std::string title, user, options;
    std::string secret;  // must not appear on standard error; empty: none
    std::string shown;   // a line standard error must hold
  } cases[] = {
      {"t\nATTR: printer-alert-description=x", "alice", "", "", "arg4 t\\x0aATTR: printer-alert-description=x\n"},
      {"Scan", "alice", "a=1\nSTATE: +paused", "", "arg6 a=1\\x0aSTATE: +paused\n"},
      {"Scan", "alice", "a=1\r\nSTATE: +paused\x1b", "", "arg6 a=1\\x0d\\x0aSTATE: +paused\\x1b\n"},
      {"Scan", "alice\nSTATE: +paused", "", "", "arg3 alice\\x0aSTATE: +paused\n"},
      {"Scan", "alice", "a'=1 TvUserLoginPasswordValue=Hunter2a b'=2", "Hunter2a",
       "arg6 a'=1 TvUserLoginPasswordValue=*** b'=2\n"},
      {"Scan", "alice", "tvuserloginpasswordvalue=Hunter2b TVUSERLOGINIDVALUE=Hunter2c", "Hunter2",
       "arg6 tvuserloginpasswordvalue=*** TVUSERLOGINIDVALUE=***\n"},
      {"Scan", "alice", "TvUserLoginPasswordValue =Hunter2d", "Hunter2d", "arg6 TvUserLoginPasswordValue =***\n"},
      {"Scan", "alice", "a=\"x y\" AccessCode='Hunter2e z'", "Hunter2e", "arg6 a=\"x y\" AccessCode=***\n"},
      {"Scan", "alice", "{a=1 accesscode=Hunter2f}", "Hunter2f", "arg6 {a=1 accesscode=***}\n"},
      {"Scan", "alice", "a=b\\\\ TvUserLoginPasswordValue=Hunter2g", "Hunter2g",
       "arg6 a=b\\\\ TvUserLoginPasswordValue=***\n"},
      {"Scan", "alice", "=x TvUserLoginPasswordValue=Hunter2h", "Hunter2h", "arg6 =x TvUserLoginPasswordValue=***\n"},
      {"Scan", "alice", "TvUserLoginPasswordValue=Hunter2i\nSTATE: +paused", "Hunter2i",
       "arg6 TvUserLoginPasswordValue=***\\x0aSTATE: +paused\n"},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.input = smallJob();
    job.title = c.title;
    job.user = c.user;
    job.options = c.options;
    ProgramResult r = job.run();
    EXPECT_EQ(r.status, 0) << c.options << "\n" << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << c.shown << "\n" << r.err;
    if (!c.secret.empty()) {
      EXPECT_EQ(r.err.find(c.secret), std::string::npos) << c.options << "\n" << r.err;
    }
    // Every line of standard error is checked, since a forged scheduler message only takes effect
    // at the start of a line.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      for (const char *forged : {"ATTR:", "STATE:"}) EXPECT_FALSE(line.starts_with(forged)) << c.options << "\n" << r.err;
  }
}

// With no raster input the job fails with status 1, yet the PJL trailer is still written, with an
// empty job name, and the error is the last line.
TEST(TavfilterPclEntry, EmptyStreamWritesOnlyTheTrailer) {
  PclFilterJob job;
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\x1b%-12345X@PJL EOJ NAME=\"\"\r\n@PJL RDYMSG DISPLAY=\"\"\r\n\x1b%-12345X");
  EXPECT_TRUE(r.err.ends_with("ERROR: No pages found!\n")) << r.err;
}

// The missing file gives the same message tavfilter writes, "-" in place of the path, and no
// output at all.
TEST(TavfilterPclEntry, MissingInputFile) {
  PclFilterJob job;
  job.inputFile = job.dir.file("absent.ras");
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unable to open raster file - : No such file or directory\n"), std::string::npos);
  EXPECT_EQ(r.out, "");
}

TEST(TavfilterPclEntry, WholeJobOfOnePage) {
  PclFilterJob job;
  job.inputFile = job.dir.write("page.ras", smallJob());
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0) << r.err;
  // The fixture PPD is an SFP device whose "Stpl" default opens a finishing job.
  const std::string expected = std::string(
      "!R!SEM6;EXIT;\x1b%-12345X@PJL COMMENT Version 1.0\r\n"
      "@PJL JOB NAME=\"Scan\"\n"
      "@PJL SET ECOPRINT=ON\r\n"
      "@PJL SET BITSPERPIXEL=1\r\n"
      "@PJL SET TCOLORMODE=MONO\r\n"
      "@PJL SET TCOLORPRODUCT=PRNSET\r\n"
      "@PJL SET DUPLEX=OFF\r\n"
      "@PJL SET USERNAME=\"alice\"\n"
      "@PJL SET RESOLUTION=600\r\n"
      "@PJL ENTER LANGUAGE=PCL\r\n"
      "\x1b" "E!R!PSRC100;EXIT;!R!MTYP0;EXIT;!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!JOBS0,1,2,0;EXIT;"
      "\x1b&l1X\x1b&l6D\x1b&k12H\x1b&l0O!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t5616x8182Y"
      "\x1b&l0E\x1b&a0L\x1b*t600R\x1b*r16S\x1b*r4T\x1b&a0H\x1b&a116V\x1b*r1A"
      "\x1b*b2W\xF0\x0F\x1b*rC\f!R!JOBT;EXIT;") + kTrailerEnd;
  // The whole job is pinned byte for byte: the 16x4 page appears as "\x1b*r16S\x1b*r4T" and only
  // its marked row is sent, as one 2-byte transfer; the JOB NAME and USERNAME lines end in LF
  // alone while the other PJL lines end in CR LF.
  EXPECT_EQ(r.out, expected);
  // Besides the PAGE accounting line and the progress message, "Ready to print" must be the very
  // last line of standard error.
  EXPECT_NE(r.err.find("PAGE: 1 1\n"), std::string::npos);
  EXPECT_NE(r.err.find("INFO: Printing page 1, 0% complete...\n"), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("INFO: Ready to print.\n")) << r.err;
}

// The cases trace each source: an escaped space becomes a space; JobName=off falls back to the
// title unless the option file has a non-empty CustomJobName; a 100-character title is cut to 77;
// quotes, CR and LF are dropped. Header and trailer must carry the same name.
TEST(TavfilterPclEntry, JobNameSources) {
  std::string hundred(100, 'n');
  struct Case {
    std::string options, title, optionFile, expected;
  } cases[] = {
      {"JobName=My\\ report", "Scan", "", "My report"},
      {"JobName=off", "Scan", "", "Scan"},
      {"JobName=off", "Scan", "CustomJobName=Stored name\n", "Stored name"},
      {"", "Scan", "CustomJobName=\n", "Scan"},
      {"", hundred, "", std::string(77, 'n')},
      {"", "Say \"hi\"\r\n@PJL X", "", "Say hi@PJL X"},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.input = smallJob();
    job.options = c.options;
    job.title = c.title;
    // The "CustomJobName=" case writes an option file with an empty value, which must give the
    // same name as having no value at all.
    if (!c.optionFile.empty()) job.optionFile(c.optionFile);
    ProgramResult r = job.run();
    EXPECT_NE(r.out.find("@PJL JOB NAME=\"" + c.expected + "\"\n"), std::string::npos) << c.options;
    EXPECT_NE(r.out.find("@PJL EOJ NAME=\"" + c.expected + "\"\r\n"), std::string::npos) << c.options;
  }
  PclFilterJob dated;
  dated.input = smallJob();
  dated.title = hundred;
  dated.options = "JobDate=true";
  ProgramResult r = dated.run();
  // With JobDate the long title is cut to 64 characters and followed by two six-digit groups.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("@PJL JOB NAME=\"n{64} [0-9]{6} [0-9]{6}\"\n"))) << r.out.substr(0, 200);
}

// The cases show "MG" and "Custom." prefixes stripped, the job's option beating the option file,
// an option-file value cut at ";", and "Default" writing no manager code line.
TEST(TavfilterPclEntry, JobManagerCode) {
  struct Case {
    std::string options, optionFile, expected;
  } cases[] = {
      {"TvManagment=MG1234", "", "@PJL SET TJOBMANAGERCODE=\"1234\"\r\n"},
      {"TvManagment=Custom.77", "", "@PJL SET TJOBMANAGERCODE=\"77\"\r\n"},
      {"TvManagment=55", "TvManagment=99\n", "@PJL SET TJOBMANAGERCODE=\"55\"\r\n"},
      {"", "TvManagment=12;34\n", "@PJL SET TJOBMANAGERCODE=\"12\"\r\n"},
      {"ManagementCodeValue=Default", "", ""},
      {"TvManagment=MG1 ManagementCodeValue=8",
       "", "@PJL SET TJOBMANAGERCODE=\"1\"\r\n@PJL SET ECOPRINT=ON\r\n"},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.input = smallJob();
    job.options = c.options;
    if (!c.optionFile.empty()) job.optionFile(c.optionFile);
    ProgramResult r = job.run();
    // Only the PJL header is searched, so bytes in the page data cannot satisfy or spoil a check.
    std::string header = readPcl(r.out).pjl;
    if (c.expected.empty()) EXPECT_EQ(header.find("TJOBMANAGERCODE"), std::string::npos) << c.options;
    else EXPECT_NE(header.find(c.expected), std::string::npos) << c.options << "\n" << header;
  }
  // Taken with the last case above, both options together put two manager code lines in the
  // header: the TvManagment value right before ECOPRINT, and the ManagementCodeValue one
  // elsewhere.
  PclFilterJob both;
  both.input = smallJob();
  both.options = "TvManagment=MG1 ManagementCodeValue=8";
  std::string header = readPcl(both.run().out).pjl;
  EXPECT_NE(header.find("@PJL SET TJOBMANAGERCODE=\"8\"\r\n"), std::string::npos);
}

// DuplexNoTumble binds on the long edge and DuplexTumble on the short; a booklet forces duplex
// with short-edge binding even when Duplex=None, and no BINDING line appears in simplex jobs.
TEST(TavfilterPclEntry, DuplexBookletAndCopies) {
  struct Case {
    std::string options, expected;
    bool hasBinding;
  } cases[] = {
      {"Duplex=DuplexNoTumble", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n", true},
      {"Duplex=DuplexTumble", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n", true},
      {"Duplex=None", "@PJL SET DUPLEX=OFF\r\n", false},
      {"Duplex=None TCBooklet=Left", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n", true},
      {"TCFeedingEdge=ShortEdge", "@PJL SET DUPLEX=OFF\r\n@PJL SET TFEEDEDGE=SHORTEDGE\r\n", false},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.input = smallJob();
    job.options = c.options;
    ProgramResult r = job.run();
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.options;
    EXPECT_EQ(r.out.find("BINDING") != std::string::npos, c.hasBinding) << c.options;
  }
  // A booklet on an SFP device: no output tray command, the booklet command instead.
  PclFilterJob booklet;
  booklet.input = smallJob();
  booklet.options = "TCBooklet=Left";
  std::string out = booklet.run().out;
  EXPECT_NE(out.find("!R!PSRC100;EXIT;!R!MTYP0;EXIT;!R!JOBT;EXIT;!R!BKLT1;EXIT;!R!JOBS0,1,2,0;EXIT;"), std::string::npos);

  // Collated copies go in PJL; PCL then asks for one copy, on the first page only.
  PclFilterJob collated;
  collated.input = smallJob(3, 2);
  collated.options = "Coll=true";
  out = collated.run().out;
  EXPECT_NE(out.find("@PJL SET QTY=3\n"), std::string::npos);
  EXPECT_NE(out.find("\x1b&l1X"), std::string::npos);
  // Searching again after the first match proves the one-copy command is sent once across both
  // pages.
  EXPECT_EQ(out.find("\x1b&l1X", out.find("\x1b&l1X") + 1), std::string::npos);
  // Without Coll there is no QTY line, the PCL copy command asks for 3, and the JOBS command's
  // second field is 3 instead of 1.
  PclFilterJob plain;
  plain.input = smallJob(3, 2);
  out = plain.run().out;
  EXPECT_EQ(out.find("QTY"), std::string::npos);
  EXPECT_NE(out.find("\x1b&l3X"), std::string::npos);
  EXPECT_NE(out.find("PSRC100;EXIT;!R!MTYP0;EXIT;!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!JOBS0,3,2,0;EXIT;"), std::string::npos);

  // Stapled copies are sets: collated by default (the PPD's Collate is off), uncollated only when
  // the job itself asks so.
  struct Copies {
    const char *options;
    bool collated;
  };
  // collate=false or the uncollated multiple-document-handling value turns stapled copies back to
  // PCL copies; without stapling copies stay uncollated.
  for (const Copies &c : {Copies{"Stpl=Front", true}, Copies{"Stpl=Front collate=false", false},
                          Copies{"Stpl=Front multiple-document-handling=separate-documents-uncollated-copies", false},
                          Copies{"Stpl=None", false}}) {
    SCOPED_TRACE(c.options);
    PclFilterJob stapled;
    stapled.input = smallJob(3, 2);
    stapled.options = c.options;
    out = stapled.run().out;
    EXPECT_EQ(out.find("@PJL SET QTY=3\n") != std::string::npos, c.collated);
    EXPECT_NE(out.find(c.collated ? "\x1b&l1X" : "\x1b&l3X"), std::string::npos);
  }
}

// Three duplex pages: readPcl reports pages 1 and 3 ending by a side change and page 2 by a form
// feed.
TEST(TavfilterPclEntry, DuplexPagesAlternateSides) {
  PclFilterJob job;
  job.input = smallJob(1, 3);
  job.options = "Duplex=DuplexNoTumble";
  ProgramResult r = job.run();
  PclJob pcl = readPcl(r.out);
  ASSERT_EQ(pcl.pages.size(), 3u);
  EXPECT_EQ(pcl.pages[0].endedBy, "side");
  EXPECT_EQ(pcl.pages[1].endedBy, "formfeed");
  EXPECT_EQ(pcl.pages[2].endedBy, "side");
  // Paper size on the front sides only.
  size_t first = r.out.find("!R!spsz8"), second = r.out.find("!R!spsz8", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(r.out.find("!R!spsz8", second + 1), std::string::npos);
  EXPECT_GT(second, r.out.find("\x1b*rC\f"));
}

// The stored login name is decrypted and its quote dropped ("stored\"user" gives storeduser),
// written right after JOB NAME; the command-line ID adds a second TLOGINID, and the stored access
// code with TCCollate1=Custom1 gives a private hold with key 4711. The encrypt calls return
// optionals that are dereferenced without a check.
TEST(TavfilterPclEntry, StoredAndOptionLogins) {
  CredentialSettings keys = shippedKeys();
  PclFilterJob job;
  job.input = smallJob();
  job.options = "TvUserLoginIDValue=" + *encryptLoginOption("operator7", keys);
  job.optionFile("UserLoginName=" + *encryptCredential("stored\"user", keys) + "\nUserLoginPass=zz1\n" +
                 "TCCollate1=Custom1;x\nAccessCode=" + *encryptCredential("4711", keys) + "\n");
  ProgramResult r = job.run();
  std::string header = readPcl(r.out).pjl;
  EXPECT_NE(header.find("@PJL JOB NAME=\"Scan\"\n@PJL SET TLOGINID=\"storeduser\"\r\n@PJL SET ECOPRINT=ON"),
            std::string::npos) << header;
  EXPECT_NE(header.find("@PJL SET TLOGINID=\"operator7\"\r\n@PJL SET TLOGINPWD=\"\"\r\n"
                        "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"4711\"\r\n"
                        "@PJL SET USERNAME=\"alice\"\n"),
            std::string::npos) << header;
  EXPECT_NE(r.err.find("lpoptions file: " + job.dir.file("opts/alice/Office.cfg") + "\n"), std::string::npos);

  // An empty ID option writes no TLOGINID, the encrypted password option is decrypted to "pw", and
  // TCCollate1=Normal switches holding off.
  PclFilterJob other;
  other.input = smallJob();
  other.options = "TvUserLoginIDValue= TvUserLoginPasswordValue=" + *encryptLoginOption("pw", keys);
  other.optionFile("TCCollate1=Normal\n");
  header = readPcl(other.run().out).pjl;
  EXPECT_NE(header.find("@PJL SET TLOGINPWD=\"pw\"\r\n@PJL SET HOLD=OFF\n"), std::string::npos) << header;
  EXPECT_EQ(header.find("TLOGINID"), std::string::npos);
}

// Adjustment lines always sit between ECOPRINT and BITSPERPIXEL. In colour space 0 a master hue of
// 0.004 writes no THUE line while a red hue of -0.006 does; space 1 maps CaCR and CaYB to the red
// and blue levels; space 2 writes none.
TEST(TavfilterPclEntry, ColourAdjustmentLines) {
  struct Case {
    std::string options, lines, diagnostic;
  } cases[] = {
      {"CaColorSpace=0 CaHueMaster=5 Cast=3", "@PJL SET THUE=5.000000\n", "HSL detected\n"},
      {"CaColorSpace=0 CaHueMaster=0.004 CaHr=-0.006 Cast=3",
       "@PJL SET THUER=-0.006000\n@PJL SET TSATURATION=3.000000\n", "HSL detected\n"},
      {"CaColorSpace=1 CaCR=2 CaYB=0.5", "@PJL SET TRGBLEVELR=2.000000\n@PJL SET TRGBLEVELB=0.500000\n", "CB detected\n"},
      {"CaColorSpace=2 CaCR=2", "", "No color adjustment\n"},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.input = smallJob();
    job.options = c.options;
    ProgramResult r = job.run();
    EXPECT_NE(r.out.find("@PJL SET ECOPRINT=ON\r\n" + c.lines + "@PJL SET BITSPERPIXEL=1\r\n"), std::string::npos)
        << c.options;
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos);
  }
}

TEST(TavfilterPclEntry, OneJobOnePpdTheEnvironmentsFirst) {
  // The scheduler's copy of the queue's PPD is a monochrome device's; $PPD, which the scheduler
  // names for the job, is a colour one: flags and options both come from $PPD.
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.running());
  PclFilterJob job;
  // The mono copy differs from the fixture only in swapping the SFP flag for the mono flag, so any
  // difference in output comes from which PPD was read.
  const std::string mono = job.dir.write("mono.ppd", fixturePpdWith("*SFPFlag: True", "*monoDevFlag: True"));
  ASSERT_TRUE(cupsd.addQueue("Office", mono));
  job.input = smallJob();
  job.env["CUPS_SERVER"] = cupsd.serverAddress();
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TCOLORMODE=MONO"), std::string::npos);
  EXPECT_NE(r.out.find("!R!JOBT"), std::string::npos);  // the SFP device's finishing job

  // Without $PPD the scheduler's copy serves, and is removed afterwards.
  PclFilterJob fallback;
  fallback.input = smallJob();
  fallback.ppd.clear();
  fallback.env["CUPS_SERVER"] = cupsd.serverAddress();
  r = fallback.run();
  ASSERT_EQ(r.status, 0) << r.err;
  // Without $PPD no colour mode line appears, which shows the scheduler's mono copy was the one
  // read.
  EXPECT_EQ(r.out.find("TCOLORMODE"), std::string::npos);
}

TEST(TavfilterPclEntry, PpdFlagsAndDefaults) {
  // "*monoDevFlag:" drops the colour lines; a flag after "*cupsFilter:" does not count.
  PclFilterJob mono;
  mono.input = smallJob();
  mono.ppd = mono.dir.write("mono.ppd", fixturePpdWith("*SFPFlag: True", "*monoDevFlag: True"));
  std::string out = mono.run().out;
  EXPECT_EQ(out.find("TCOLORMODE"), std::string::npos);
  EXPECT_EQ(out.find("!R!OTRY3"), std::string::npos);
  EXPECT_EQ(out.find("!R!JOBT"), std::string::npos);

  PclFilterJob late;
  late.input = smallJob();
  // The flag is removed from its place and appended at the end of the file; the colour lines stay,
  // but the SFP finishing is gone, so the late flag is not seen.
  late.ppd = late.dir.write("late.ppd", fixturePpdWith("*SFPFlag: True\n", "") + "*SFPFlag: True\n");
  out = late.run().out;
  EXPECT_NE(out.find("TCOLORMODE=MONO"), std::string::npos);
  EXPECT_EQ(out.find("!R!OTRY3"), std::string::npos);

  // Without a PPD: no defaults (no ECOPRINT choice, no finishing) and the top margin is 0.
  PclFilterJob none;
  none.input = smallJob();
  none.ppd.clear();
  ProgramResult r = none.run();
  EXPECT_EQ(r.status, 0);
  // The top margin drops to "\x1b&a0V", where the fixture PPD gives "\x1b&a116V" in
  // WholeJobOfOnePage.
  EXPECT_NE(r.out.find("@PJL SET ECOPRINT=OFF\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b&a0V"), std::string::npos);
  EXPECT_EQ(r.out.find("!R!JOB"), std::string::npos);
  // The job's own choice beats the PPD default.
  PclFilterJob own;
  own.input = smallJob();
  own.options = "TCEcoprint=OFF";
  EXPECT_NE(own.run().out.find("@PJL SET ECOPRINT=OFF\r\n"), std::string::npos);
}

// Each finishing option adds its command between the output tray and JOBS commands, in the
// filter's order rather than the option order (the folds come before the centre staple), and the
// job ends with the closing JOBT before the trailer.
TEST(TavfilterPclEntry, FinishingCommands) {
  struct Case {
    std::string options, expected;
  } cases[] = {
      {"Stpl=Front Scnt=Each10", "!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!STPL1;EXIT;!R!STPC10;EXIT;!R!JOBS0,1,2,0;EXIT;"},
      {"Stpl=Center Pnch=2HoleEUR FldD=FLD3 BFpS=FLD5",
       "!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!SBLC3;EXIT;!R!SBLC5;EXIT;!R!STPL3;EXIT;!R!PNCH1;EXIT;!R!JOBS0,1,2,0;EXIT;"},
      {"FldA=Trifold FldB=FPOutside FldC=RIGHTL",
       "!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!BLFD1;EXIT;!R!BLIO1;EXIT;!R!BLLR L;EXIT;!R!JOBS0,1,2,0;EXIT;"},
  };
  for (const Case &c : cases) {
    PclFilterJob job;
    job.input = smallJob();
    job.options = c.options;
    std::string out = job.run().out;
    EXPECT_NE(out.find("!R!MTYP0;EXIT;" + c.expected + "\x1b&l1X"), std::string::npos) << c.options;
    EXPECT_TRUE(out.ends_with(std::string("\f!R!JOBT;EXIT;") + kTrailerEnd));
  }
}

TEST(TavfilterPclEntry, MediaAndPageSetUp) {
  cups_page_header2_t h = rasterHeader(4800, 6000, CUPS_CSPACE_K, 1, 600);
  h.MediaPosition = 3;
  h.cupsMediaType = 100;
  PclFilterJob custom;
  custom.input = writeRasterStream({blankPage(h)});
  ProgramResult r = custom.run();
  // MediaPosition 3 appears as the paper source command at the start of the job.
  EXPECT_NE(r.out.find("\x1b" "E!R!PSRC3;EXIT;!R!OTRY3"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b&l0O!R! SCSZ 8.50, 10.50, I;EXIT;!R!PSRC100;SPSZ19;STM0;EXIT;\x1b&l0E"), std::string::npos);

  // A4 one point short is a custom size; landscape uses the landscape column and swaps sizes.
  cups_page_header2_t shortA4 = rasterHeader(16, 4, CUPS_CSPACE_K, 1, 600, 595, 841);
  cups_page_header2_t landscape = rasterHeader(16, 4, CUPS_CSPACE_K, 1, 600, 595, 842);
  landscape.Orientation = CUPS_ORIENT_90;
  PclFilterJob sizes;
  sizes.input = writeRasterStream({blankPage(shortA4), blankPage(landscape)});
  r = sizes.run();
  // A4 one point short gets the custom size command instead of a named size; the landscape page
  // switches to orientation 1 with its width and height swapped in the frame command.
  EXPECT_NE(r.out.find("\x1b&l0O!R! SCSZ 0.53, 0.51, I;EXIT;"), std::string::npos);
  EXPECT_NE(r.out.find("\x1b&l1O!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t8138x5717Y"), std::string::npos);

  // " Rotate" in the options turns the orientation by a half turn.
  PclFilterJob rotated;
  rotated.input = smallJob();
  rotated.options = "a=1 Rotate=1";
  // "Rotate" is found after a space in the options, and turns the portrait orientation to 2.
  EXPECT_NE(rotated.run().out.find("\x1b&k12H\x1b&l2O"), std::string::npos);
}

TEST(TavfilterPclEntry, GreyPagesAtUnknownResolutionPrintNothingFirst) {
  // The tone table is only built at 150, 300 and 600 dpi; before that every entry is 0.
  cups_page_header2_t h = rasterHeader(64, 8, CUPS_CSPACE_K, 8, 1200);
  RasterPageData page = blankPage(h);
  // Every byte is the non-zero grey 200, so a zero transfer count comes from the tone table and
  // not from a blank page.
  for (auto &row : page.rows) row.assign(row.size(), 200);
  PclFilterJob job;
  job.input = writeRasterStream({page});
  PclJob pcl = readPcl(job.run().out);
  ASSERT_EQ(pcl.pages.size(), 1u);
  EXPECT_EQ(pcl.pages[0].transfers, 0);
}

TEST(TavfilterPclEntry, ManualRunTakesUserAndQueueFromTheEnvironment) {
  PclFilterJob job;
  job.input = smallJob();
  // argv[0] "./tavfilter_pcl" marks a manual run: the user comes from $USER, and the queue is
  // taken as Floor-3, the PPD's base name, as the option file path checked below shows.
  job.queue = "./tavfilter_pcl";
  job.ppd = job.dir.write("ppd/Floor-3.ppd", readFile(fixture("tavolen-raster.ppd")));
  job.env["USER"] = "bob";
  job.dir.write("opts/bob/Floor-3.cfg", "CustomJobName=From bob\n");
  ProgramResult r = job.run();
  EXPECT_NE(r.out.find("@PJL JOB NAME=\"From bob\"\n"), std::string::npos);
  EXPECT_NE(r.err.find("PPD: " + job.ppd + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("lpoptions file: " + job.dir.file("opts/bob/Floor-3.cfg") + "\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(TavfilterPclEntry, OutputThatCannotBeWrittenFailsTheJob) {
  PclFilterJob job;
  job.inputFile = job.dir.write("page.ras", smallJob());
  ProgramRun run = job.command();
  // The filter's standard output on a full device; its argv[0] stays the queue name.
  run.args.insert(run.args.begin(), {"bash", "-c", "exec -a \"$1\" \"$0\" \"${@:2}\" > /dev/full", run.path});
  run.path = "/bin/bash";
  ProgramResult r = runProgram(run);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("ERROR: Unable to write print data: No space left on device\n"), std::string::npos) << r.err;
  // After a failed write the filter must not go on to report that the printer is ready.
  EXPECT_EQ(r.err.find("INFO: Ready to print."), std::string::npos);
}

}  // namespace
