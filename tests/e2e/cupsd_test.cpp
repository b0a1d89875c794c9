// Jobs printed with lp through a private CUPS scheduler and the shipped PPDs. Argument 0, the
// environment, the options string and the PPD come from CUPS here, and the printer-ready stream
// is what the queue's device receives.
#include "common/credentials.h"
#include "support/private_cupsd.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string samplePdf() { return std::string(TAV_SOURCE_DIR) + "/samples/report.pdf"; }
std::string shippedPpd(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/ppd/" + name; }
std::string settingsFile() { return std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"; }

// The PostScript document of a tavfilter job: from its "%!PS-Adobe" line to the job-control
// text that follows it.
std::string postScriptPart(const std::string &job) {
  size_t start = job.find("%!PS-Adobe");
  if (start == std::string::npos) return "";
  size_t end = job.find("\x1b%-12345X", start);
  return job.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Rendering {
  int status = -1;
  int pages = 0;
  std::string messages;
};

// Ghostscript's verdict on a PostScript document: exit status and pages drawn.
Rendering render(const std::string &postScript) {
  ProgramResult r = runProgram({"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox", "-"},
                                postScript});
  Rendering result{r.status, 0, r.out + r.err};
  for (size_t at = 0; (at = r.err.find("%%HiResBoundingBox:", at)) != std::string::npos; ++at) ++result.pages;
  return result;
}

// A scheduler whose filters read printer option files and credential settings from its scratch
// area; lp must be able to read both.

class CupsdPrinting : public ::testing::Test {
 protected:
  ScratchDir settings;
  std::unique_ptr<PrivateCupsd> cupsd;

  void SetUp() override {
    chmod(settings.path.c_str(), 0755);
    fs::create_directories(settings.file("opts"));
    chmod(settings.file("opts").c_str(), 0755);
    std::string keys = settings.write("credentials.conf", readFile(settingsFile()));
    chmod(keys.c_str(), 0644);
    cupsd = std::make_unique<PrivateCupsd>(std::map<std::string, std::string>{
        {"TAVOLEN_OPTION_ROOT", settings.file("opts")}, {"TAVOLEN_CREDENTIALS", keys}});
    ASSERT_TRUE(cupsd->running()) << readFile(cupsd->dir().file("logs/cupsd.out")) << cupsd->errorLog();
  }

  // The printer option file of user for queue, readable by the filter user.
  void optionFile(const std::string &user, const std::string &queue, const std::string &content) {
    fs::create_directories(settings.file("opts/" + user));
    chmod(settings.file("opts/" + user).c_str(), 0755);
    std::string path = settings.write("opts/" + user + "/" + queue + ".cfg", content);
    chmod(path.c_str(), 0644);
  }

  std::string stored(const std::string &plain) {
    return *encryptCredential(plain, readCredentialSettings(settingsFile()));
  }
};

TEST_F(CupsdPrinting, ColourModelPrintsAPdfThroughPstopsAndTavfilter) {
  ASSERT_TRUE(cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"))) << cupsd->errorLog();
  PrintedJob job = cupsd->print("Office", samplePdf(), {"Duplex=DuplexNoTumble", "Wren=True", "Wtxt=Draft"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();

  // The header is ours; the job-control lines pstops put in front of the document are gone, and
  // those it put after the document follow it.
  EXPECT_TRUE(job.output.starts_with("\n\x1b%-12345X@PJL JOB NAME=\"Quarterly report\"\n@PJL COMMENT Tavfilter 10\n"))
      << job.output.substr(0, 400);
  std::string header = job.output.substr(0, job.output.find("%!PS-Adobe"));
  EXPECT_NE(header.find("@PJL SET JOBNAME=\"Quarterly report\"\n@PJL SET USERNAME=\"root\"\n"), std::string::npos)
      << header;
  EXPECT_TRUE(header.ends_with("@PJL ENTER LANGUAGE=POSTSCRIPT\n")) << header;
  EXPECT_EQ(header.find("@PJL JOB\n"), std::string::npos) << header;
  std::string tail = job.output.substr(job.output.rfind("%%EOF"));
  EXPECT_TRUE(tail.starts_with("%%EOF\n\x1b%-12345X")) << tail;
  EXPECT_NE(tail.find("@PJL EOJ\n\x1b%-12345X"), std::string::npos) << tail;

  // The document carries the PPD's feature code for the job's choices, and prints.
  std::string document = postScriptPart(job.output);
  for (const char *feature : {"%%BeginFeature: *Duplex DuplexNoTumble", "%%BeginFeature: *Wren True",
                              "%%BeginFeature: *Wtxt Draft", "%%BeginFeature: *PageSize A4"})
    EXPECT_NE(document.find(feature), std::string::npos) << feature;
  Rendering pages = render(document);
  EXPECT_EQ(pages.status, 0) << pages.messages;
  EXPECT_EQ(pages.pages, 3) << pages.messages;
  EXPECT_EQ(pages.messages.find("Error"), std::string::npos) << pages.messages;

  // The scheduler's PPD copy and the filter's spool file are gone.
  for (const auto &entry : fs::directory_iterator(cupsd->dir().file("spool/tmp")))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(CupsdPrinting, PrinterOptionFileAndStoredCredentialsOfTheSubmittingUser) {
  ASSERT_TRUE(cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"))) << cupsd->errorLog();
  // "daemon" is a system user, so its option file counts; the queue name is argument 0.
  optionFile("daemon", "Office",
             "CustomJobName=Payroll\nEMailNotification=ops@example.com\nCustomBox=3\nCustomBoxPassword=" +
                 stored("9876") + "\nUserLoginName=" + stored("alice.login") + "\n");
  optionFile("root", "Office", "CustomJobName=Not this user\n");
  PrintedJob job = cupsd->print("Office", samplePdf(), {}, "daemon");
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string header = job.output.substr(0, job.output.find("%!PS-Adobe"));
  for (const char *line : {"@PJL JOB NAME=\"Payroll\"\n", "@PJL SET TJOBFINISHNOTICE=\"ops@example.com\"\n",
                           "@PJL SET USERNAME=\"daemon\"\n", "@PJL SET HOLD=TUSERBOX\n@PJL SET TUSERBOXID=\"3\"\n",
                           "@PJL SET TUSERBOXPASSWORD=\"9876\"\n", "@PJL SET TLOGINID=\"alice.login\"\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  EXPECT_EQ(render(postScriptPart(job.output)).pages, 3);
  // Decrypted secrets go to the printer only, never into the scheduler's log.
  std::string log = cupsd->errorLog();
  EXPECT_EQ(log.find("9876"), std::string::npos);
  EXPECT_EQ(log.find("alice.login"), std::string::npos);
}

TEST_F(CupsdPrinting, CustomWatermarkTextArrivesEscapedInTheOptionsString) {
  ASSERT_TRUE(cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"))) << cupsd->errorLog();
  PrintedJob job = cupsd->print("Office", samplePdf(), {"Wren=True", "Wtxt=\"Custom.Top Secret\""});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  // The scheduler hands the text over with its blank escaped; the PPD's custom code sets the
  // watermark's size and layout and drops the text it is given.
  EXPECT_NE(cupsd->errorLog().find("Wtxt=Custom.Top\\\\ Secret"), std::string::npos);
  std::string document = postScriptPart(job.output);
  size_t custom = document.find("%%BeginFeature: *CustomWtxt True\n");
  ASSERT_NE(custom, std::string::npos) << document.substr(0, 3000);
  EXPECT_NE(document.find("/WMSIZE 60 def", custom), std::string::npos);
  Rendering pages = render(document);
  EXPECT_EQ(pages.status, 0) << pages.messages;
  EXPECT_EQ(pages.pages, 3) << pages.messages;
}

}  // namespace
