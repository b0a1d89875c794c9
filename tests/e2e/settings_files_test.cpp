// Both filters against settings files that cannot be read, are not regular files or hold endless
// lines (printer option file, credential settings), and private print without a usable access
// code: the job is refused before anything is written, or the reader stays bounded.
#include "common/credentials.h"
#include "support/pcl_filter_job.h"
#include "support/raster_stream.h"
#include "support/tavfilter_job.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kNoAccessCode =
    "ERROR: Private print requested without a usable access code (none stored for the user, or it cannot be "
    "decrypted)\n";

CredentialSettings shippedKeys() {
  return readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
}

std::string stored(const std::string &plain) { return *encryptCredential(plain, shippedKeys()); }

// The sample job with the collate feature the printing system puts in for the PPD's default.
std::string postScriptJob() {
  std::string job = readFile(std::string(TAV_SOURCE_DIR) + "/samples/report-pstops.ps");
  job.insert(job.find("%%BeginSetup\n") + 13,
             "[{\n%%BeginFeature: *TCCollate1 None\n<</Collate true>>setpagedevice\n%%EndFeature\n"
             "} stopped cleartomark\n");
  return job;
}

std::string rasterJob() {
  cups_page_header2_t h = rasterHeader(64, 16, CUPS_CSPACE_K, 1, 300);
  RasterPageData page = blankPage(h);
  page.rows[3][2] = 0xF0;
  return writeRasterStream({page});
}

// A job of either filter, each in its own scratch area.
struct FilterJob {
  bool raster;
  TavfilterJob ps;
  PclFilterJob pcl;

  explicit FilterJob(bool isRaster) : raster(isRaster) {
    ps.input = postScriptJob();
    pcl.input = rasterJob();
  }
  const char *name() const { return raster ? "tavfilter_pcl" : "tavfilter"; }
  const ScratchDir &dir() const { return raster ? pcl.dir : ps.dir; }
  std::string optionFilePath() const { return dir().file("opts/" + (raster ? pcl.user : ps.user) + "/Office.cfg"); }
  void optionFile(const std::string &content) { raster ? pcl.optionFile(content) : ps.optionFile(content); }
  void option(const std::string &options) { (raster ? pcl.options : ps.options) = options; }
  ProgramRun command() { return raster ? pcl.command() : ps.command(); }
  std::vector<std::string> leftovers() const { return raster ? std::vector<std::string>() : ps.leftovers(); }
};

// The run started through bash, argv[0] still the queue name: after shell set-up (a ulimit) and
// under a prefix command (setpriv).
ProgramRun throughShell(ProgramRun run, const std::string &setup, std::vector<std::string> prefix = {}) {
  std::vector<std::string> args = std::move(prefix);
  args.insert(args.end(), {"/bin/bash", "-c", setup + "exec -a \"$1\" \"$0\" \"${@:2}\"", run.path});
  args.insert(args.end(), run.args.begin(), run.args.end());
  run.path = args.front();
  run.args = args;
  return run;
}

// A refused job: the one message, status 1, nothing written and nothing left behind.
void expectRefused(const FilterJob &job, const ProgramResult &r, const std::string &message, const std::string &what) {
  EXPECT_EQ(r.signal, 0) << what;
  EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << what << "\n" << r.err;
  EXPECT_TRUE(r.out.empty()) << what << ": " << r.out.size() << " bytes written";
  EXPECT_TRUE(job.leftovers().empty()) << what;
}

// An option file the filter cannot read may hold private print or policy settings: the job
// stops instead of printing without them. Root reads any file, so the filter runs without the
// capabilities that let it.
TEST(SettingsFiles, OptionFileThatCannotBeReadStopsTheJob) {
  for (bool raster : {false, true}) {
    for (std::string kind : {"no read permission", "directory"}) {
      FilterJob job(raster);
      std::string path = job.optionFilePath();
      std::string cause = "Is a directory";
      ProgramRun run = job.command();
      if (kind == "directory") {
        std::filesystem::create_directories(path);
      } else {
        job.optionFile("TCCollate1=Custom1\nPrivatePrint=1\nAccessCode=" + stored("4711") + "\n");
        chmod(path.c_str(), 0);
        run = throughShell(run, "", {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"});
        cause = "Permission denied";
      }
      expectRefused(job, runProgram(run), "ERROR: Unable to read printer option file " + path + ": " + cause + "\n",
                    std::string(job.name()) + " " + kind);
    }
  }
}

// An option file is used only as itself and only when root, its user or lp owns it: a link in
// its place, or a file of someone else, could apply another user's stored secrets to the job.
TEST(SettingsFiles, OptionFileBehindALinkOrOfAnotherOwnerStopsTheJob) {
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (bool raster : {false, true}) {
    for (std::string kind : {"link to another user's file", "owned by another user"}) {
      FilterJob job(raster);
      const std::string path = job.optionFilePath();
      const std::string secrets = "TCCollate1=Custom1\nPrivatePrint=1\nAccessCode=" + stored("4711") + "\n";
      std::string cause;
      if (kind == "owned by another user") {
        job.optionFile(secrets);
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        const std::string user = raster ? job.pcl.user : job.ps.user;
        cause = "it belongs to nobody, not to root, " + user + " or lp, so it is not used";
      } else {
        job.optionFile("");
        std::filesystem::remove(path);
        const std::string other = job.dir().write("opts/someone/Office.cfg", secrets);
        std::filesystem::create_symlink(other, path);
        cause = "it is a symbolic link, which is never followed";
      }
      ProgramResult r = runProgram(job.command());
      expectRefused(job, r, "ERROR: Unable to read printer option file " + path + ": " + cause,
                    std::string(job.name()) + " " + kind);
    }
  }
}

// Private print asked for with a code stored as plain text, encrypted with other keys or not
// stored at all is refused, never held under the PPD's public placeholder code or printed at
// once; a code that decrypts holds the job.
TEST(SettingsFiles, PrivatePrintWithoutAUsableAccessCodeIsRefused) {
  CredentialSettings otherKeys = shippedKeys();
  otherKeys.aesPassphrase = "OTHER";
  const std::string wrongKeys = *encryptCredential("4711", otherKeys);
  struct Case {
    bool raster;
    std::string options, optionFile;
    std::string held;  // what the printed job carries; empty: refused
  };
  const std::vector<Case> cases = {
      {false, "", "PrivatePrint=1\nAccessCode=4711\n", ""},
      {false, "", "PrivatePrint=1\nAccessCode=" + wrongKeys + "\n", ""},
      {false, "", "PrivatePrint=1\n", ""},
      {false, "TCCollate1=PrivatePrint", "", ""},
      {false, "", "PrivatePrint=1\nAccessCode=" + stored("4711") + "\n", "/HoldType 1 put /HoldKey (4711) put"},
      {true, "", "TCCollate1=Custom1\nAccessCode=4711\n", ""},
      {true, "", "TCCollate1=Custom1;x\nAccessCode=" + wrongKeys + "\n", ""},
      {true, "", "TCCollate1=Custom1\n", ""},
      {true, "", "TCCollate1=Custom1\nAccessCode=" + stored("") + "\n", ""},
      {true, "", "TCCollate1=Custom1\nAccessCode=" + stored("4711") + "\n",
       "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"4711\"\r\n"},
  };
  for (const Case &c : cases) {
    FilterJob job(c.raster);
    job.option(c.options);
    job.optionFile(c.optionFile);
    ProgramResult r = runProgram(job.command());
    const std::string what = std::string(job.name()) + " " + c.options + " " + c.optionFile;
    if (c.held.empty()) {
      expectRefused(job, r, kNoAccessCode, what);
    } else {
      EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
      EXPECT_NE(r.out.find(c.held), std::string::npos) << what;
      EXPECT_EQ(r.out.find("5827"), std::string::npos) << what;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr long kStepKib = 4096;

ProgramResult runWithLimit(const ProgramRun &run, long kib) {
  ProgramRun limited = throughShell(run, "ulimit -v " + std::to_string(kib) + " || exit 99; ");
  limited.timeoutSeconds = 30;
  return runProgram(limited);
}

// The smallest address-space limit, in steps of 4 MiB, under which the job prints.
long addressSpaceNeed(const ProgramRun &run) {
  for (long kib = 2 * kStepKib; kib <= 128 * kStepKib; kib += kStepKib)
    if (runWithLimit(run, kib).status == 0) return kib;
  ADD_FAILURE() << "the job does not print under 512 MiB";
  return 0;
}

// Settings files that never end, never deliver, are directories or hold a 10 MB line: each run
// gets the address space that the same job with ordinary files needs, plus 4 MiB. Reading any of
// them whole, or waiting on the FIFO, fails the job.
TEST(SettingsFiles, EndlessAndOddSettingsFilesAreRefusedOrReadBounded) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
  const std::string tenMegabyteLine = "Junk=" + std::string(10 << 20, 'j') + "\n";
  const std::string options = "UserLoginName=" + stored("keeper") + "\nCustomJobName=Bounded\n";
  const std::string credentials = readFile(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  for (bool raster : {false, true}) {
    long need;
    {
      FilterJob plain(raster);
      plain.optionFile(options);
      need = addressSpaceNeed(plain.command());
    }
    struct Case {
      std::string name;
      bool credentialFile;  // the credential settings, else the printer option file
      std::string kind;     // "zero", "fifo", "directory", "long line"
    };
    for (const Case &c : std::vector<Case>{{"option file /dev/zero", false, "zero"},
                                           {"option file FIFO", false, "fifo"},
                                           {"option file directory", false, "directory"},
                                           {"option file 10 MB line", false, "long line"},
                                           {"credentials /dev/zero", true, "zero"},
                                           {"credentials FIFO", true, "fifo"},
                                           {"credentials directory", true, "directory"},
                                           {"credentials 10 MB line", true, "long line"}}) {
      FilterJob job(raster);
      const std::string what = std::string(job.name()) + " " + c.name;
      std::string path = c.credentialFile ? job.dir().file("credentials.conf") : job.optionFilePath();
      if (c.credentialFile) {
        job.optionFile(options);
      } else {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      }
      if (c.kind == "zero") {
        std::filesystem::create_symlink("/dev/zero", path);
      } else if (c.kind == "fifo") {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else if (c.kind == "directory") {
        std::filesystem::create_directories(path);
      } else {
        job.dir().write(path.substr(job.dir().path.size() + 1),
                        tenMegabyteLine + (c.credentialFile ? credentials : options));
      }
      ProgramRun run = job.command();
      if (c.credentialFile) run.env["TAVOLEN_CREDENTIALS"] = path;
      ProgramResult r = runWithLimit(run, need + kStepKib);
      // An option file is never followed through a link; the credential settings may be one.
      const std::string cause = c.kind == "directory"                     ? "Is a directory"
                                : c.kind == "zero" && !c.credentialFile ? "it is a symbolic link, which is never "
                                                                          "followed (put the file itself there)"
                                                                        : "Not a regular file";
      if (c.kind == "long line") {
        // Read past the line: the values after it are there.
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err.substr(0, 2000);
        EXPECT_NE(r.out.find("TLOGINID=\"keeper\""), std::string::npos) << what;
        EXPECT_NE(r.out.find("@PJL JOB NAME=\"Bounded\""), std::string::npos) << what;
      } else if (c.credentialFile) {
        // No keys: the stored login is left out and the job prints.
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err.substr(0, 2000);
        EXPECT_NE(r.err.find("WARNING: Unable to read credential settings file " + path + ": " + cause + "\n"),
                  std::string::npos) << what << "\n" << r.err.substr(0, 2000);
        EXPECT_EQ(r.out.find("TLOGINID"), std::string::npos) << what;
        EXPECT_NE(r.out.find("@PJL JOB NAME=\"Bounded\""), std::string::npos) << what;
      } else {
        expectRefused(job, r, "ERROR: Unable to read printer option file " + path + ": " + cause + "\n", what);
      }
    }
  }
}

}  // namespace
