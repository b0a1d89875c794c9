// tavfilter as CUPS runs it: arguments, spool pass, exit statuses and clean-up.
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Reads the sample from the source tree on every call, so each test starts from the same unaltered
// bytes; TAV_SOURCE_DIR is a macro the build supplies.
std::string sampleJob() { return readFile(std::string(TAV_SOURCE_DIR) + "/samples/report-pstops.ps"); }

// Apart from a single "--version", every argument vector here must draw the one-line usage on
// standard error, exit status 1 and nothing on standard output.
TEST(TavfilterEntry, AnswersVersionAndRejectsBadArgumentCounts) {
  ProgramResult v = runProgram({builtProgram("tavfilter"), {"tavfilter", "--version"}});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "Tavfilter 10\n");
  // Each row is a whole argv with "q" as argv[0]: "--version" with an extra word, four job
  // arguments (one short of job-id, user, title, copies, options), seven (one past the optional
  // file), and "--help". The size streamed on failure tells which row broke.
  const std::vector<std::vector<std::string>> bad = {
      {"q"}, {"q", "--version", "x"}, {"q", "1", "u", "t", "1"}, {"q", "1", "u", "t", "1", "", "f", "extra"},
      {"q", "--help"}};
  for (const auto &args : bad) {
    ProgramResult r = runProgram({builtProgram("tavfilter"), args});
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.err, "ERROR: tavfilter job-id user title copies options [file]\n");
    EXPECT_EQ(r.out, "");
  }
}

// The output must open with a PJL header naming the job and carrying the program's version comment
// before any document bytes.
TEST(TavfilterEntry, PrintsASampleJobAndLeavesNoTemporaryFiles) {
  TavfilterJob job;
  job.input = sampleJob();
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("\x1b%-12345X@PJL JOB NAME=\"Quarterly report\"\n@PJL COMMENT Tavfilter 10\n"));
  // The pages arrive whole (the setup section is rewritten), and the printer job ends with the
  // filter's own end in place of the job control the input put after the document.
  std::string doc = documentPart(job.input);
  // The expected tail runs from "%%EndSetup" to the end of the last "%%EOF\n"; resizing to rfind +
  // 6 keeps exactly those six bytes and drops whatever job control followed. For example,
  // "%%EOF\n" at offset 900 of body leaves a 906-byte body.
  std::string body = doc.substr(doc.find("%%EndSetup"));
  body.resize(body.rfind("%%EOF\n") + 6);
  EXPECT_TRUE(r.out.ends_with(body + "\x1b%-12345X@PJL EOJ\n\x1b%-12345X")) << r.out.substr(r.out.size() - 200);
  EXPECT_TRUE(job.leftovers().empty());
}

// A job named as the file argument and the same bytes on standard input must give byte-identical
// output.
TEST(TavfilterEntry, ReadsTheJobFromAFileArgument) {
  TavfilterJob job;
  job.inputFile = job.dir.write("job.ps", sampleJob());
  ProgramResult fromFile = job.run();
  TavfilterJob stdinJob;
  stdinJob.input = sampleJob();
  ASSERT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromFile.out, stdinJob.run().out);
}

// The message says "raster file" and names "-" rather than the missing path; the check pins that
// wording, so changing the text breaks this test.
TEST(TavfilterEntry, MissingInputFileIsAnError) {
  TavfilterJob job;
  job.inputFile = job.dir.file("absent.ps");
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("ERROR: Unable to open raster file - : No such file or directory\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

// TMPDIR names a directory that does not exist, so the spool file cannot be created before
// anything is written; the job must fail with status 1 and empty output.
TEST(TavfilterEntry, SpoolThatCannotBeMadeIsReportedAndFails) {
  TavfilterJob job;
  job.input = sampleJob();
  job.env["TMPDIR"] = job.dir.file("missing-dir");
  ProgramResult r = job.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unable to create spool file"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// The 300000 extra bytes go well past the 100-block limit that bash's ulimit -f sets below, so the
// spool write fails partway.
TEST(TavfilterEntry, DiskFullWhileSpoolingFailsWithoutOutputOrLeftovers) {
  TavfilterJob job;
  job.input = sampleJob() + std::string(300000, '%');
  // A file size limit on the child stands in for a full disk.
  ProgramRun r;
  r.path = "/bin/bash";
  // The spool directory must exist, or the run would fail at creating the spool file rather than
  // at writing it and would only repeat the previous test.
  std::filesystem::create_directories(job.dir.file("tmp"));
  // An ignored SIGXFSZ stays ignored in the filter, so the write fails with EFBIG.
  r.args = {"bash", "-c", "ulimit -f 100; trap '' XFSZ; exec -a Office \"$0\" 42 root t 1 ''",
            builtProgram("tavfilter")};
  r.input = job.input;
  r.env = {{"TMPDIR", job.dir.file("tmp")}, {"CUPS_SERVER", job.dir.file("none")}, {"PPD", job.ppd}};
  ProgramResult res = runProgram(r);
  EXPECT_EQ(res.status, 1) << res.err;
  EXPECT_NE(res.err.find("ERROR: Unable to write spool file"), std::string::npos) << res.err;
  EXPECT_EQ(res.out, "");
  // The partly written spool file must be removed even though writing it failed.
  EXPECT_TRUE(job.leftovers().empty());
}

TEST(TavfilterEntry, BadInputStillEndsCleanly) {
  // The zero-bytes string is built with an explicit length so the NUL byte and the bytes after it
  // stay in the input instead of ending the literal there.
  const std::vector<std::pair<const char *, std::string>> inputs = {
      {"empty", ""},
      {"no setup or EOF", "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n"},
      {"long lines", "%!PS-Adobe-3.0\n%%EndComments\n" + std::string(50000, 'a') + "\n%%EOF\n"},
      {"zero bytes", std::string("%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n(a\0b) pop\n%%EOF\n", 54)},
  };
  for (const auto &[name, input] : inputs) {
    TavfilterJob job;
    job.input = input;
    ProgramResult r = job.run();
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_TRUE(job.leftovers().empty()) << name;
    // The empty input has no "%!PS", so only its exit status and leftovers are checked.
    size_t doc = input.find("%!PS");
    if (doc != std::string::npos) {
      std::string rest = input.substr(input.find("%%EndComments"));
      EXPECT_NE(r.out.find(rest), std::string::npos) << name;  // nothing cut short
    }
  }
}

// A missing path, an empty $PPD and a file that is not a PPD at all must each leave the job
// printing to its "%%EOF".
TEST(TavfilterEntry, MissingOrGarbledPpdOnlyChangesPpdLookups) {
  for (std::string ppd : {std::string("/nonexistent.ppd"), std::string(), fixture("../CMakeLists.txt")}) {
    TavfilterJob job;
    job.ppd = ppd;
    job.input = sampleJob();
    ProgramResult r = job.run();
    EXPECT_EQ(r.status, 0) << ppd << r.err;
    EXPECT_NE(r.out.find("%%EOF"), std::string::npos);
  }
  struct stat st;
  EXPECT_EQ(stat(fixture("tavolen-ps.ppd").c_str(), &st), 0);  // the $PPD file is never removed
}

}  // namespace
