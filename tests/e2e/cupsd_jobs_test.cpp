// What the scheduler makes of our jobs: copies and collation as they reach the printer, the pages
// it counts, and what it shows for a refused job. Jobs go through a private scheduler with the
// shipped PPDs, as lp sends them from an office desktop.
#include "support/pcl_reader.h"
#include "support/policy_fixture.h"
#include "support/private_cupsd.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string samplePdf() { return std::string(TAV_SOURCE_DIR) + "/samples/report.pdf"; }
std::string shippedPpd(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/ppd/" + name; }

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class CupsdJobs : public ::testing::Test {
 protected:
  ScratchDir settings;
  std::unique_ptr<PrivateCupsd> cupsd;

  void SetUp() override {
    chmod(settings.path.c_str(), 0755);
    fs::create_directories(settings.file("opts"));
    chmod(settings.file("opts").c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(startScheduler());
  }

  void startScheduler(const std::map<std::string, std::string> &extra = {}) {
    cupsd.reset();
    std::string keys = settings.write("credentials.conf", readFile(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"));
    chmod(keys.c_str(), 0644);
    std::map<std::string, std::string> env = extra;
    env["TAVOLEN_OPTION_ROOT"] = settings.file("opts");
    env["TAVOLEN_CREDENTIALS"] = keys;
    cupsd = std::make_unique<PrivateCupsd>(env);
    ASSERT_TRUE(cupsd->running()) << cupsd->errorLog();
  }

  void optionFile(const std::string &user, const std::string &queue, const std::string &content) {
    fs::create_directories(settings.file("opts/" + user));
    chmod(settings.file("opts/" + user).c_str(), 0755);
    std::string path = settings.write("opts/" + user + "/" + queue + ".cfg", content);
    chmod(path.c_str(), 0644);
  }

  // The job's job-impressions-completed, asked of the scheduler over IPP.
  int impressionsCompleted(int jobId) {
    std::string server = cupsd->client("lpstat", {"-H"}).out;
    server = server.substr(0, server.find('\n'));
    std::string test = settings.write("impressions.test",
                                      "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                                      " ATTR charset attributes-charset utf-8\n"
                                      " ATTR naturalLanguage attributes-natural-language en\n"
                                      " ATTR uri job-uri $uri\n ATTR name requesting-user-name root\n"
                                      " ATTR keyword requested-attributes job-impressions-completed\n"
                                      " STATUS successful-ok\n DISPLAY job-impressions-completed\n}\n");
    ProgramResult r = cupsd->client("ipptool", {"-c", "ipp://" + server + "/jobs/" + std::to_string(jobId), test});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // CSV: the attribute's name, then its value.
    size_t line = r.out.find('\n');
    return line == std::string::npos ? -1 : std::atoi(r.out.c_str() + line + 1);
  }
};

// Copies × collation × stapling. Collated copies are left to the printer, which makes each copy
// one set (PJL QTY with one PCL copy on the raster models, the PPD's Collate code with the
// copy count in the PostScript setup on the colour model); uncollated copies are the PCL copy
// count or the PostScript copy count alone. Either way the pages are sent once, and the
// scheduler counts every printed page with its copies.
TEST_F(CupsdJobs, CopiesCollationAndStaplingReachThePrinterAndAreCounted) {
  ASSERT_TRUE(cupsd->addQueue("Finisher", shippedPpd("tavm4020.ppd"))) << cupsd->errorLog();
  ASSERT_TRUE(cupsd->addQueue("Copier", shippedPpd("tavm3540.ppd"))) << cupsd->errorLog();
  ASSERT_TRUE(cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"))) << cupsd->errorLog();
  struct Row {
    std::string queue;
    std::vector<std::string> options;
    std::vector<std::string> present, absent;
    int impressions;
  };
  const std::string collated = "multiple-document-handling=separate-documents-collated-copies";
  const std::vector<Row> rows = {
      // The dialog's default: two collated, stapled copies; each copy is one stapled set.
      {"Finisher", {"copies=2", "collate=true", "Stpl=Front"},
       {"@PJL SET QTY=2\n", "!R!STPL1;EXIT;!R!JOBS0,2,2,0;EXIT;\x1b&l1X"}, {}, 6},
      {"Finisher", {"copies=2", collated, "Stpl=Front"}, {"@PJL SET QTY=2\n", "!R!JOBS0,2,2,0;EXIT;\x1b&l1X"}, {}, 6},
      {"Finisher", {"copies=2", "collate=false", "Stpl=Front"}, {"!R!STPL1;EXIT;!R!JOBS0,2,2,0;EXIT;\x1b&l2X"}, {"QTY"}, 6},
      // Stapled copies with no collation asked: the queue's Collate default is off, yet each copy
      // is one stapled set.
      {"Finisher", {"copies=2", "Stpl=Front"}, {"@PJL SET QTY=2\n", "!R!STPL1;EXIT;!R!JOBS0,2,2,0;EXIT;\x1b&l1X"}, {}, 6},
      {"Finisher", {"copies=3", "collate=true"}, {"@PJL SET QTY=3\n", "\x1b&l1X"}, {}, 9},
      {"Finisher", {"Stpl=Front"}, {"!R!JOBS0,1,2,0;EXIT;\x1b&l1X"}, {"QTY"}, 3},
      {"Copier", {"copies=2", "collate=true", "Stpl=Rear"}, {"@PJL SET QTY=2\n", "!R!STPL2;EXIT;\x1b&l1X"}, {}, 6},
      {"Copier", {"copies=2", "collate=false", "Stpl=Rear"}, {"!R!STPL2;EXIT;\x1b&l2X"}, {"QTY"}, 6},
      {"Office", {"copies=2", "collate=true"},
       {"%%BeginFeature: *Collate True\n<</Collate true>>setpagedevice\n", "%RBIBeginNonPPDFeature: *NumCopies 2\n"},
       {"*Collate False"}, 6},
      {"Office", {"copies=2", collated},
       {"%%BeginFeature: *Collate True\n", "%RBIBeginNonPPDFeature: *NumCopies 2\n"}, {"*Collate False"}, 6},
      {"Office", {"copies=2", "collate=false"},
       {"%%BeginFeature: *Collate False\n<</Collate false>>setpagedevice\n", "%RBIBeginNonPPDFeature: *NumCopies 2\n"},
       {"*Collate True"}, 6},
      {"Office", {}, {}, {"NumCopies 2", "*Collate True"}, 3},
  };
  for (const Row &row : rows) {
    std::string name = row.queue;
    for (const std::string &option : row.options) name += " " + option;
    PrintedJob job = cupsd->print(row.queue, samplePdf(), row.options);
    ASSERT_EQ(job.state, "completed") << name << "\n" << cupsd->errorLog();
    for (const std::string &text : row.present) EXPECT_NE(job.output.find(text), std::string::npos) << name << ": " << text;
    for (const std::string &text : row.absent) EXPECT_EQ(job.output.find(text), std::string::npos) << name << ": " << text;
    if (row.queue == "Office") {
      // The document's three pages, once: the printer makes the copies.
      EXPECT_EQ(count(job.output, "\n%%Page: "), 3u) << name;
    } else {
      PclJob pcl = readPcl(job.output);
      EXPECT_TRUE(pcl.errors.empty()) << name;
      EXPECT_EQ(pcl.pages.size(), 3u) << name;
    }
    EXPECT_EQ(impressionsCompleted(job.id), row.impressions) << name;
  }
}

// A refused job gives its reason as the job's state message (lpstat -l shows it), and the queue
// goes on with the next job.
TEST_F(CupsdJobs, RefusedJobsSayWhyAndTheQueueGoesOn) {
  PolicyWorld world("\"JE.FullColorPrint\":\"ON\"");
  for (const std::string &dir : {world.bus.socketDir(), fs::path(testCertificates().caFile).parent_path().string()})
    chmod(dir.c_str(), 0755);
  chmod(testCertificates().caFile.c_str(), 0644);
  ASSERT_NO_FATAL_FAILURE(startScheduler({{"DBUS_SYSTEM_BUS_ADDRESS", world.busEnv()}}));
  ASSERT_TRUE(cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"))) << cupsd->errorLog();
  ASSERT_TRUE(cupsd->addQueue("Finisher", shippedPpd("tavm4020.ppd"))) << cupsd->errorLog();
  optionFile("daemon", "Office", policyOptionLines(world.server->port(), "JAS_notify=OFF\n"));
  // Policy checking on, but no server named: the filter cannot ask anyone.
  optionFile("daemon", "Finisher", "JAS_enabled=ON\nJAS_username=alice.w\n");

  struct Row {
    std::string queue;
    std::vector<std::string> options;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"Office", {"ColorModel=CMYK"}, "The print policy refuses this job: colour printing is not allowed"},
      {"Finisher", {}, "Print-policy checking is on, but the printer option file sets no JAS_server"},
  };
  for (const Row &row : rows) {
    PrintedJob refused = cupsd->print(row.queue, samplePdf(), row.options, "daemon");
    EXPECT_EQ(refused.state, "stopped") << row.queue << "\n" << cupsd->errorLog();
    EXPECT_EQ(refused.output, "");
    ProgramResult listed = cupsd->client("lpstat", {"-l", "-o", row.queue});
    std::string entry = listed.out.substr(listed.out.find(row.queue + "-" + std::to_string(refused.id) + " "));
    EXPECT_NE(entry.find("\tStatus: " + row.reason + "\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("Filter failed"), std::string::npos) << listed.out;

    // The printer is not stopped: the next job prints.
    PrintedJob next = cupsd->print(row.queue, samplePdf(), {"ColorModel=Gray"});
    EXPECT_EQ(next.state, "completed") << row.queue << "\n" << cupsd->errorLog();
    EXPECT_NE(next.output, "");
  }
  // The user is told too, as before: the restriction, then the server that could not be reached.
  EXPECT_EQ(world.listener.messages(2), (std::vector<std::string>{"\nColor Mode daemon", "Connection daemon"}));
}

}  // namespace
