// The PJL job header tavfilter puts in front of the document.
#include "common/credentials.h"
#include "support/tavfilter_job.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

const std::string kDoc =
    "%!PS-Adobe-3.0\n%%Title: Original title\n%%Creator: app\n%%For: (someone)\n%%EndComments\n"
    "%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\nshowpage\n%%EOF\n";
const std::string kJcl =
    "\x1b%-12345X@PJL\n@PJL JOB NAME = \"x\" DISPLAY = \"y\"\n@PJL SET USERNAME = \"u\"\n"
    "@PJL RDYMSG DISPLAY = \"r\"\n";

// Reads the credential settings from the source tree's config/credentials.conf, so the stored
// credentials below are encrypted with those settings.
CredentialSettings keys() {
  return readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
}

// Runs the job and returns only the header part of its output; a nonzero exit is reported with the
// job's stderr but does not stop the test, so later checks still run.
std::string header(TavfilterJob &job) {
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 0) << r.err;
  return headerPart(r.out);
}

// The input's own job control (JOB NAME, SET USERNAME and RDYMSG) must be gone from the output,
// replaced by a first block opening with the escape and a second block ending in ENTER
// LANGUAGE=POSTSCRIPT.
TEST(PjlHeader, DropsThePreFiltersJobControlAndWritesBothBlocks) {
  TavfilterJob job;
  job.input = kJcl + "@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kDoc;
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(headerPart(r.out),
            "\x1b%-12345X@PJL JOB NAME=\"Quarterly report\"\n@PJL COMMENT Tavfilter 10\n"
            "@PJL ENTER LANGUAGE = POSTSCRIPT\n"  // the form with blanks is not the one dropped
            "@PJL SET JOBNAME=\"Quarterly report\"\n@PJL SET USERNAME=\"root\"\n"
            "@PJL ENTER LANGUAGE=POSTSCRIPT\n");
  // The document comments are rewritten too: "%%For: (someone)" becomes "%%For: root", with no
  // parentheses.
  EXPECT_TRUE(documentPart(r.out).starts_with(
      "%!PS-Adobe-3.0\n%%Title: Quarterly report\n%%Creator: app\n%%For: root\n%%EndComments\n"));
}

// Title and user come from whoever submits the job: their line ends and escapes must not
// reach the document as lines of their own, which the printer would run.
TEST(PjlHeader, TitleAndUserCommentsCarryNoControlBytes) {
  // Each case gives the submitted title and user and the comment lines expected for them. Line
  // ends, escape and DEL bytes are dropped and the rest is joined, so "eve\r(pwned) print\r\n"
  // becomes "eve(pwned) print".
  struct Case {
    std::string title, user, titleLine, forLine;
  } cases[] = {
      {"Report\n(pwned) print", "root", "%%Title: Report(pwned) print\n", "%%For: root\n"},
      {"Report\n\x1b%-12345X@PJL SET HOLD=OFF\n\x7f", "root", "%%Title: Report%-12345X@PJL SET HOLD=OFF\n",
       "%%For: root\n"},
      {"Report", "eve\r(pwned) print\r\n", "%%Title: Report\n", "%%For: eve(pwned) print\n"},
  };
  for (const Case &c : cases) {
    TavfilterJob job;
    job.title = c.title;
    job.user = c.user;
    job.input = kJcl + kDoc;
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string doc = documentPart(r.out);
    EXPECT_NE(doc.find("\n" + c.titleLine), std::string::npos) << doc;
    EXPECT_NE(doc.find("\n" + c.forLine), std::string::npos) << doc;
    // The only escape is the header's opening one; no line or piece starts with their text.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\x1b'), 1) << r.out;
    EXPECT_EQ(doc.find('\r'), std::string::npos) << doc;
    // Planted text may still appear inside a comment, as in case two, but never right after a line
    // break.
    for (const char *planted : {"\n(pwned)", "\n@PJL SET HOLD", "\n%-12345X"})
      EXPECT_EQ(r.out.find(planted), std::string::npos) << planted << " in " << r.out;
  }
}

// Without job control in the input, the second block still ends with the user name and the
// language switch.
TEST(PjlHeader, DocumentWithoutJobControl) {
  TavfilterJob job;
  job.input = kDoc;
  std::string h = header(job);
  EXPECT_TRUE(h.ends_with("@PJL SET USERNAME=\"root\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n")) << h;
}

TEST(PjlHeader, JobNameFromJobControlAndTimestamp) {
  TavfilterJob job;
  // A SET JOBNAME in the input's job control names the second block and the document title, while
  // the first block keeps the job title.
  job.input = kJcl + "@PJL SET JOBNAME=\"Report\"\n" + kDoc;
  ProgramResult r = job.run();
  EXPECT_NE(r.out.find("@PJL JOB NAME=\"Quarterly report\"\n"), std::string::npos);  // first block: title
  EXPECT_NE(r.out.find("@PJL SET JOBNAME=\"Report\"\n"), std::string::npos);
  EXPECT_NE(r.out.find("%%Title: Report\n"), std::string::npos);

  const std::regex stamped("@PJL SET JOBNAME=\"Quarterly report \\d{6} \\d{6}\"\n");
  // Only the exact line "timestamp=on" adds the two six-digit groups to the job name; upper case
  // or a trailing blank do not. In every case the option line itself must stay out of the header.
  for (const auto &[line, expectStamp] : std::vector<std::pair<std::string, bool>>{
           {"timestamp=on\n", true}, {"timestamp=ON\n", false}, {"timestamp=on \n", false}}) {
    TavfilterJob t;
    t.input = kJcl + line + kDoc;
    std::string h = header(t);
    EXPECT_EQ(std::regex_search(h, stamped), expectStamp) << line << h;
    EXPECT_EQ(h.find("timestamp"), std::string::npos);
  }
}

// Job names are cut to 79 bytes: a 100-letter title keeps 79 letters.
TEST(PjlHeader, LongJobNamesAreCutWithoutSplittingACharacter) {
  TavfilterJob ascii;
  ascii.title = std::string(100, 'a');
  ascii.input = kDoc;
  EXPECT_NE(header(ascii).find("@PJL SET JOBNAME=\"" + std::string(79, 'a') + "\"\n"), std::string::npos);

  TavfilterJob utf8;
  // Bytes 79 and 80 are the two bytes of "é", so a 79-byte cut would split it; the name ends after
  // the 78 letters instead.
  utf8.title = std::string(78, 'a') + "\xc3\xa9" + std::string(20, 'b');  // byte 79 continues "é"
  utf8.input = kDoc;
  EXPECT_NE(header(utf8).find("@PJL SET JOBNAME=\"" + std::string(78, 'a') + "\"\n"), std::string::npos);
}

TEST(PjlHeader, ValuesCannotBreakOutOfTheirQuotes) {
  TavfilterJob job;
  job.title = "Evil\"\n@PJL SET HOLD=ON\x7f";
  job.input = kDoc;
  job.optionFile("EMailNotification=a\"b@c\x01.org\n");
  std::string h = header(job);
  EXPECT_NE(h.find("@PJL JOB NAME=\"Evil@PJL SET HOLD=ON\"\n"), std::string::npos) << h;
  EXPECT_NE(h.find("@PJL SET TJOBFINISHNOTICE=\"ab@c.org\"\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("\n@PJL SET HOLD=ON"), std::string::npos);
}

// Options from the user's file become PJL lines. Without PJLHashing, encrypted values go out
// decrypted; with it, a TCIPHERTYPE line is added and PJLhash_ values go out as stored.
// "UserLogin=true" in lower case sends no login lines.
TEST(PjlHeader, StoredCredentialsForKnownUsers) {
  CredentialSettings k = keys();
  const std::string box = *encryptCredential("4711", k), login = *encryptCredential("jdoe", k),
                    pass = *encryptCredential("s3cret", k);
  struct Case { std::string file; std::string expected; };
  const std::vector<Case> cases = {
      {"CustomBox=Team\nCustomBoxPassword=" + box + "\nUserLoginName=" + login + "\nUserLogin=True\nUserLoginPass=" +
           pass + "\nTMoirePrevention=True\n",
       "@PJL SET USERNAME=\"root\"\n@PJL SET HOLD=TUSERBOX\n@PJL SET TUSERBOXID=\"Team\"\n"
       "@PJL SET TUSERBOXPASSWORD=\"4711\"\n@PJL SET TLOGINID=\"jdoe\"\n@PJL SET TLOGINPWD=\"s3cret\"\n"
       "@PJL SET TMOIREPREVENTION=ON\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"},
      {"PJLHashing=1\nCustomBox=Team\nUserLogin=True\nPJLhash_UserLoginPass=HASHED\nTMoirePrevention=no\n",
       "@PJL SET USERNAME=\"root\"\n@PJL SET TCIPHERTYPE=CIPHER_AES_256\n@PJL SET HOLD=TUSERBOX\n"
       "@PJL SET TUSERBOXID=\"Team\"\n@PJL SET TUSERBOXPASSWORD=\"\"\n@PJL SET TLOGINPWD=\"HASHED\"\n"
       "@PJL SET TMOIREPREVENTION=OFF\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"},
      // With hashing the hashed copies go as stored, never the decrypted ones beside them.
      {"PJLHashing=1\nCustomBox=Team\nPJLhash_CustomBoxPassword=BOXHASH\nCustomBoxPassword=" + box +
           "\nUserLogin=True\nUserLoginPass=" + pass + "\n",
       "@PJL SET TUSERBOXPASSWORD=\"BOXHASH\"\n@PJL SET TLOGINPWD=\"\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"},
      // A login password that does not decrypt goes out empty (a box password that does not
      // refuses the job: PrivatePrintCode.MailboxWhosePasswordCannotBeDecryptedIsRefused).
      {"CustomBox=Team\nUserLoginName=zz\nUserLogin=True\nUserLoginPass=0011\n",
       "@PJL SET USERNAME=\"root\"\n@PJL SET HOLD=TUSERBOX\n@PJL SET TUSERBOXID=\"Team\"\n"
       "@PJL SET TLOGINPWD=\"\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"},
      {"UserLogin=true\nUserLoginPass=" + pass + "\nCustomBox=Team\n",
       "@PJL SET USERNAME=\"root\"\n@PJL SET HOLD=TUSERBOX\n@PJL SET TUSERBOXID=\"Team\"\n"
       "@PJL ENTER LANGUAGE=POSTSCRIPT\n"},
  };
  for (const Case &c : cases) {
    TavfilterJob job;
    job.input = kDoc;
    job.optionFile(c.file);
    ProgramResult r = job.run();
    std::string h = headerPart(r.out);
    EXPECT_TRUE(h.ends_with(c.expected)) << c.file << "\n---\n" << h;
    // Whatever the case, the decrypted password must not appear in stderr.
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
  }

  // For a user the system does not know, the same option file plus an e-mail address yields no
  // credential or notice lines, only the user name and the language switch.
  TavfilterJob unknown;
  unknown.user = "no-such-user-tav";
  unknown.input = kDoc;
  unknown.optionFile(cases[0].file + "EMailNotification=x@y\n");
  std::string h = header(unknown);
  EXPECT_TRUE(h.ends_with("@PJL SET USERNAME=\"no-such-user-tav\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n")) << h;
  EXPECT_EQ(h.find("TJOBFINISHNOTICE"), std::string::npos);
}

TEST(PjlHeader, UserNamesAreUnescapedAndUnreadableOptionFilesStopTheJob) {
  TavfilterJob job;
  // The backslash is removed: "ab\cd" goes out as "abcd".
  job.user = "ab\\cd";
  job.input = kDoc;
  EXPECT_NE(header(job).find("@PJL SET USERNAME=\"abcd\"\n"), std::string::npos);

  // A directory at root's option-file path makes the job fail with status 1, a message naming that
  // path, and empty stdout.
  TavfilterJob dirFile;  // an option file that is a directory cannot be read: no header at all
  dirFile.input = kDoc;
  std::filesystem::create_directories(dirFile.dir.file("opts/root/Office.cfg"));
  ProgramResult r = dirFile.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: Unable to read printer option file " + dirFile.dir.file("opts/root/Office.cfg") +
                       ": Is a directory\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
