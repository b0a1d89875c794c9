// Both filters under outside faults: output to a full disk, missing or odd PPDs and option
// files, truncated jobs, and the inputs the fuzzers found. Every case must end with a plain
// status, CUPS messages, no crash and nothing left in the job's TMPDIR.
#include "support/pcl_filter_job.h"
#include "support/raster_stream.h"
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace {

std::string sampleJob() { return readFile(std::string(TAV_SOURCE_DIR) + "/samples/report-pstops.ps"); }

// A small 1-bit page with a few marks.
std::string rasterJob() {
  cups_page_header2_t h = rasterHeader(64, 16, CUPS_CSPACE_K, 1, 300);
  RasterPageData page = blankPage(h);
  page.rows[3][2] = 0xF0;
  return writeRasterStream({page});
}

// tavfilter's printer-ready job on a device that is always full (tavfilter_pcl has its own test).
TEST(Faults, FullDiskForThePrintDataFailsTheJob) {
  TavfilterJob job;
  std::filesystem::create_directories(job.dir.file("tmp"));
  ProgramRun run;
  run.path = "/bin/bash";
  run.args = {"bash", "-c", "exec -a \"$1\" \"$0\" \"${@:2}\" >/dev/full", builtProgram("tavfilter"),
              job.queue, job.jobId, job.user, job.title, job.copies, ""};
  run.input = sampleJob();
  run.env = {{"TMPDIR", job.dir.file("tmp")}, {"CUPS_SERVER", job.dir.file("none")}, {"PPD", job.ppd}};
  ProgramResult r = runProgram(run);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("ERROR: Unable to write print data: No space left on device\n"), std::string::npos) << r.err;
  EXPECT_TRUE(job.leftovers().empty());
}

// A PPD that cannot be used only loses what the PPD would have given: the job still prints.
TEST(Faults, UnusablePpdStillPrintsTheJob) {
  for (const char *kind : {"missing", "directory", "not a PPD", "empty"}) {
    PclFilterJob pcl;
    TavfilterJob ps;
    std::string path = pcl.dir.file("printer.ppd");
    if (std::string(kind) == "directory") std::filesystem::create_directories(path);
    if (std::string(kind) == "not a PPD") pcl.dir.write("printer.ppd", std::string(5000, '\x89') + "\n*PPD");
    if (std::string(kind) == "empty") pcl.dir.write("printer.ppd", "");
    pcl.ppd = ps.ppd = path;
    pcl.input = rasterJob();
    ProgramResult r = pcl.run();
    EXPECT_EQ(r.signal, 0) << kind;
    EXPECT_EQ(r.status, 0) << kind << "\n" << r.err;
    EXPECT_TRUE(r.out.ends_with("\x1b%-12345X")) << kind;
    EXPECT_NE(r.out.find("\x1b*r1A"), std::string::npos) << kind;

    ps.input = sampleJob();
    r = ps.run();
    EXPECT_EQ(r.status, 0) << kind << "\n" << r.err;
    EXPECT_NE(r.out.find("%%EOF"), std::string::npos) << kind;
    EXPECT_TRUE(ps.leftovers().empty()) << kind;
  }
}

// An option file that is a directory cannot be read, so the job stops before writing anything
// (it may hold private print settings); one with a 1 MB line does not stop the job.
TEST(Faults, OddOptionFilesDoNotStopTheJob) {
  std::string huge = "JobName=" + std::string(1 << 20, 'n') + "\n";
  {
    PclFilterJob job;
    job.input = rasterJob();
    std::filesystem::create_directories(job.dir.file("opts/alice/Office.cfg"));
    ProgramResult r = job.run();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR: Unable to read printer option file " + job.dir.file("opts/alice/Office.cfg") +
                         ": Is a directory\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  {
    PclFilterJob job;
    job.input = rasterJob();
    job.optionFile(huge);
    ProgramResult r = job.run();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_TRUE(r.out.ends_with("\x1b%-12345X"));
  }
  {
    TavfilterJob job;
    job.input = sampleJob();
    job.optionFile(huge);
    ProgramResult r = job.run();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_NE(r.out.find("%%EOF"), std::string::npos);
    EXPECT_TRUE(job.leftovers().empty());
  }
}

// A PostScript job cut anywhere still ends cleanly; cut inside the pages, everything up to the
// cut is passed on; cut in the job control after the document, the filter ends the printer job.
TEST(Faults, TruncatedPostScriptEndsCleanly) {
  std::string job = sampleJob();
  size_t pages = job.find("%%EndSetup");
  ASSERT_NE(pages, std::string::npos);
  for (size_t cut : {size_t{10}, job.size() / 3, pages + 30, job.size() - 20}) {
    TavfilterJob t;
    t.input = job.substr(0, cut);
    ProgramResult r = t.run();
    EXPECT_EQ(r.signal, 0) << cut;
    EXPECT_EQ(r.status, 0) << cut << "\n" << r.err;
    EXPECT_NE(r.out.find("@PJL JOB NAME="), std::string::npos) << cut;
    const size_t end = job.rfind("%%EOF\n") + 6;
    if (cut > end) {
      EXPECT_TRUE(r.out.ends_with("%%EOF\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X")) << cut;
    } else if (cut > pages) {
      EXPECT_TRUE(r.out.ends_with(t.input.substr(cut - 16))) << cut;
    }
    EXPECT_TRUE(t.leftovers().empty()) << cut;
  }
}

// Fuzz finding: a page header whose colour space is no colour space at all was read as the
// enum it is not. Reproducer as the fuzzer wrote it (first byte: the job options it chose).
TEST(Faults, FuzzedRasterHeaderWithUnknownColourSpace) {
  PclFilterJob job;
  job.input = readFile(fixture("fuzz/pcl-colour-space-out-of-range")).substr(1);
  job.options = "TCBooklet=Left Bifold=True ColorModel=RGB Cabt=3 CustomJobName=Fuzz";
  ProgramResult r = job.run();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("ERROR: Unknown value 1644167169 in the raster page header field cupsColorSpace\n"),
            std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("\x1b*r1A"), std::string::npos);
}

}  // namespace
