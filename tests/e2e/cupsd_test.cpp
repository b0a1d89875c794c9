// Jobs printed with lp through a private CUPS scheduler and the shipped PPDs. Argument 0, the
// environment, the options string and the PPD come from CUPS here, and the printer-ready stream
// is what the queue's device receives.
#include "common/credentials.h"
#include "support/ghostscript_render.h"
#include "support/pcl_reader.h"
#include "support/policy_fixture.h"
#include "support/private_cupsd.h"
#include "support/started_program.h"
#include "support/tavfilter_job.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string samplePdf() { return std::string(TAV_SOURCE_DIR) + "/samples/report.pdf"; }
std::string shippedPpd(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/ppd/" + name; }
std::string settingsFile() { return std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"; }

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
    ASSERT_NO_FATAL_FAILURE(startScheduler());
  }

  // (Re)starts the scheduler; extra variables reach the filters beside the option root and keys.
  void startScheduler(const std::map<std::string, std::string> &extra = {}) {
    cupsd.reset();
    std::string keys = settings.write("credentials.conf", readFile(settingsFile()));
    chmod(keys.c_str(), 0644);
    std::map<std::string, std::string> env = extra;
    env["TAVOLEN_OPTION_ROOT"] = settings.file("opts");
    env["TAVOLEN_CREDENTIALS"] = keys;
    cupsd = std::make_unique<PrivateCupsd>(env);
    ASSERT_TRUE(cupsd->running()) << readFile(cupsd->dir().file("logs/cupsd.out")) << cupsd->errorLog();
  }

  // The printer option file of user for queue, readable by the filter user.
  void optionFile(const std::string &user, const std::string &queue, const std::string &content) {
    fs::create_directories(settings.file("opts/" + user));
    chmod(settings.file("opts/" + user).c_str(), 0755);
    std::string path = settings.write("opts/" + user + "/" + queue + ".cfg", content);
    chmod(path.c_str(), 0644);
  }

  // The colour model's queue with PDF turned into PostScript by poppler (watermark_paths_test
  // covers both renderers).
  void addColourQueue() {
    ASSERT_TRUE(cupsd->addQueue("Office", shippedPpd("tavc3520.ppd"), {"-o", "pdftops-renderer-default=pdftops"}))
        << cupsd->errorLog();
  }

  std::string stored(const std::string &plain) {
    return *encryptCredential(plain, readCredentialSettings(settingsFile()));
  }
};

TEST_F(CupsdPrinting, ColourModelPrintsAPdfThroughPstopsAndTavfilter) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  PrintedJob job = cupsd->print("Office", samplePdf(), {"Duplex=DuplexNoTumble", "Wren=True", "Wtxt=Draft"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();

  // The header is ours; the job-control lines pstops put in front of the document are gone, and
  // those it put after the document follow it.
  EXPECT_TRUE(job.output.starts_with("\x1b%-12345X@PJL JOB NAME=\"Quarterly report\"\n@PJL COMMENT Tavfilter 10\n"))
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
  std::string document = postScriptOf(job.output);
  for (const char *feature : {"%%BeginFeature: *Duplex DuplexNoTumble", "%%BeginFeature: *Wren True",
                              "%%BeginFeature: *Wtxt Draft", "%%BeginFeature: *PageSize A4"})
    EXPECT_NE(document.find(feature), std::string::npos) << feature;
  RenderResult pages = renderPostScript(document);
  EXPECT_TRUE(pages.clean()) << pages.messages;
  ASSERT_EQ(pages.pages.size(), 3u) << pages.messages;
  // The standard watermark's parameters from the PPD: the last page, nearly blank, is marked in
  // its middle.
  EXPECT_GT(pages.pages[2].darkFraction(60, 80, 105, 155, 230), 0.02);

  // The scheduler's PPD copy and the filter's spool file are gone.
  for (const auto &entry : fs::directory_iterator(cupsd->dir().file("spool/tmp")))
    ADD_FAILURE() << "left behind: " << entry.path();
}

// Any user may send PostScript past pstops (document-format=application/vnd.cups-postscript), so
// tavfilter alone sees what the document put after its "%%EOF": printer commands there never
// start a PJL line, and the printer job ends as the filter's header opened it.
TEST_F(CupsdPrinting, PrinterCommandsAfterTheDocumentsEndNeverReachThePrinter) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  const std::string uel = "\x1b%-12345X";
  const std::string document = readFile(std::string(TAV_SOURCE_DIR) + "/samples/report.ps");
  ASSERT_NE(document.rfind("%%EOF"), std::string::npos);
  const std::string body = document.substr(0, document.find('\n', document.rfind("%%EOF")) + 1);
  const std::string tails[] = {
      uel + "@PJL DEFAULT COPIES=99\n@PJL EOJ\n" + uel,
      "showpage\n" + uel + "@PJL DEFAULT COPIES=99\n" + uel + "@PJL SET HOLD=ON\n",
  };
  for (const std::string &tail : tails) {
    ScratchDir input;
    const std::string file = input.write("job.ps", body + tail);
    chmod(input.path.c_str(), 0755);
    chmod(file.c_str(), 0644);
    PrintedJob job = cupsd->print("Office", file, {"document-format=application/vnd.cups-postscript"});
    ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
    EXPECT_EQ(cupsd->errorLog().find("/pstops"), std::string::npos) << "pstops ran";
    for (const char *command : {"@PJL DEFAULT", "@PJL SET HOLD"}) {
      EXPECT_EQ(job.output.find(uel + command), std::string::npos) << command;
      EXPECT_EQ(job.output.find(std::string("\n") + command), std::string::npos) << command;
    }
    // The header's universal exit, and the two of the job end after the document.
    size_t exits = 0;
    for (size_t at = job.output.find(uel); at != std::string::npos; at = job.output.find(uel, at + 1)) ++exits;
    EXPECT_EQ(exits, 3u) << job.output.substr(job.output.rfind("%%EOF"));
    EXPECT_TRUE(job.output.ends_with(uel + "@PJL EOJ\n" + uel)) << job.output.substr(job.output.rfind("%%EOF"));
  }
}

// The scheduler names the queue's PPD in $PPD for every filter, as CUPS's own filters read it:
// tavfilter takes that file and asks the scheduler for a copy only without it.
TEST_F(CupsdPrinting, TavfilterTakesThePpdNamedByTheSchedulerFirst) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  const std::string request = "/printers/Office.ppd";
  for (bool named : {true, false}) {
    SCOPED_TRACE(named);
    TavfilterJob job;
    job.input = readFile(std::string(TAV_SOURCE_DIR) + "/samples/report-pstops.ps");
    job.env["CUPS_SERVER"] = cupsd->serverAddress();
    if (!named) job.ppd.clear();
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cupsd->errorLog().find(request) == std::string::npos, named) << cupsd->errorLog();
    EXPECT_TRUE(job.leftovers().empty());
  }
}

TEST_F(CupsdPrinting, AdministratorAddsQueuesByModelName) {
  // As the README has it: the scheduler's driver list names the shipped models.
  ProgramResult models = cupsd->client("lpinfo", {"-m"});
  ASSERT_EQ(models.status, 0) << models.err;
  for (const char *line : {"tavolen/tavc3520.ppd Tavolen C3520 MFP, 10\n", "tavolen/tavm4020.ppd Tavolen M4020 Finisher, 10\n",
                           "tavolen/tavm3540.ppd Tavolen M3540 MFP, 10\n"}) {
    // Whole lines: an installed copy is listed too, as "lsb/usr/tavolen/...".
    EXPECT_NE(("\n" + models.out).find("\n" + std::string(line)), std::string::npos) << line << models.out;
  }
  ProgramResult added = cupsd->client("lpadmin", {"-p", "Office", "-E", "-v", "file://" + cupsd->dir().file("out/Office.prn"),
                                                  "-m", "tavolen/tavc3520.ppd"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(readFile(cupsd->queuePpd("Office")), readFile(shippedPpd("tavc3520.ppd")));
  PrintedJob job = cupsd->print("Office", samplePdf(), {"Wren=True", "Wtxt=Confidential"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  RenderResult pages = renderPostScript(postScriptOf(job.output));
  EXPECT_TRUE(pages.clean()) << pages.messages;
  ASSERT_EQ(pages.pages.size(), 3u);
  EXPECT_GT(pages.pages[2].darkFraction(60, 80, 105, 155, 230), 0.02);
}

TEST_F(CupsdPrinting, PrinterOptionFileAndStoredCredentialsOfTheSubmittingUser) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  // "daemon" is a system user, so its option file counts; the queue name is argument 0.
  optionFile("daemon", "Office",
             "CustomJobName=Payroll\nEMailNotification=ops@example.com\nCustomBox=3\nCustomBoxPassword=" +
                 stored("98765432") + "\nUserLoginName=" + stored("alice.login") + "\n");
  optionFile("root", "Office", "CustomJobName=Not this user\n");
  PrintedJob job = cupsd->print("Office", samplePdf(), {}, "daemon");
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string header = job.output.substr(0, job.output.find("%!PS-Adobe"));
  for (const char *line : {"@PJL JOB NAME=\"Payroll\"\n", "@PJL SET TJOBFINISHNOTICE=\"ops@example.com\"\n",
                           "@PJL SET USERNAME=\"daemon\"\n", "@PJL SET HOLD=TUSERBOX\n@PJL SET TUSERBOXID=\"3\"\n",
                           "@PJL SET TUSERBOXPASSWORD=\"98765432\"\n", "@PJL SET TLOGINID=\"alice.login\"\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  EXPECT_EQ(renderPostScript(postScriptOf(job.output)).pages.size(), 3u);
  // Decrypted secrets go to the printer only, never into the scheduler's log. The codes in these
  // tests are longer than any process id or small count the debug log is full of, so a hit is a leak.
  std::string log = cupsd->errorLog();
  EXPECT_EQ(log.find("98765432"), std::string::npos);
  EXPECT_EQ(log.find("alice.login"), std::string::npos);
}

TEST_F(CupsdPrinting, CustomWatermarkTextArrivesEscapedInTheOptionsString) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  PrintedJob job = cupsd->print("Office", samplePdf(), {"Wren=True", "Wtxt=\"Custom.Top Secret\""});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  // The scheduler hands the text over with its blank escaped; the PPD's custom code sets the
  // watermark's size and layout and drops the text it is given.
  EXPECT_NE(cupsd->errorLog().find("Wtxt=Custom.Top\\\\ Secret"), std::string::npos);
  std::string document = postScriptOf(job.output);
  EXPECT_NE(document.find("/WMTEXT (Top Secret) def"), std::string::npos);
  size_t custom = document.find("%%BeginFeature: *CustomWtxt True\n");
  ASSERT_NE(custom, std::string::npos) << document.substr(0, 3000);
  EXPECT_NE(document.find("/WMSIZE 60 def", custom), std::string::npos);
  RenderResult pages = renderPostScript(document);
  EXPECT_TRUE(pages.clean()) << pages.messages;
  ASSERT_EQ(pages.pages.size(), 3u) << pages.messages;
  EXPECT_GT(pages.pages[2].darkFraction(60, 80, 105, 155, 230), 0.02);
}

TEST_F(CupsdPrinting, WithoutAWatermarkTheLastPageStaysBlankInItsMiddle) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  PrintedJob job = cupsd->print("Office", samplePdf(), {"Wtxt=Draft"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  RenderResult pages = renderPostScript(postScriptOf(job.output));
  EXPECT_TRUE(pages.clean()) << pages.messages;
  ASSERT_EQ(pages.pages.size(), 3u) << pages.messages;
  EXPECT_EQ(pages.pages[2].darkFraction(60, 80, 105, 155, 230), 0.0);
}

TEST_F(CupsdPrinting, SheetsFromOtherSourcesUseThePpdMediaCode) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  struct Case {
    std::vector<std::string> options;
    size_t pages;
    std::string media;  // the PPD code that must select the extra sheets
  };
  const std::vector<Case> cases = {
      // Blank front and back covers from cassette 2 around the three pages.
      {{"TvCoverModeValue=32", "CvrM=Tray2", "BackCvrM=Tray2"}, 5, "<</ManualFeed false /MediaPosition 2>>setpagedevice"},
      // A blank sheet from cassette 1 in front of page 2.
      {{"Pins=On", "TvPageinsertValue=0", "TvPageinsertNums=2", "Pmed=Tray1"}, 4,
       "<</ManualFeed false /MediaPosition 1>>setpagedevice"},
      // A blank sheet from cassette 3 after every page.
      {{"TvIntLvValue=1", "Tmed=Tray3"}, 6, "<</ManualFeed false /MediaPosition 3>>setpagedevice"},
  };
  for (const Case &c : cases) {
    PrintedJob job = cupsd->print("Office", samplePdf(), c.options);
    ASSERT_EQ(job.state, "completed") << c.options[0] << "\n" << cupsd->errorLog();
    std::string document = postScriptOf(job.output);
    size_t setup = document.find("%%EndSetup");
    ASSERT_NE(setup, std::string::npos);
    // The media code left the setup section and is played back at the pages.
    EXPECT_NE(document.find(c.media, setup), std::string::npos) << c.options[0];
    RenderResult pages = renderPostScript(document);
    EXPECT_TRUE(pages.clean()) << c.options[0] << "\n" << pages.messages;
    EXPECT_EQ(pages.pages.size(), c.pages) << c.options[0];
  }
}

TEST_F(CupsdPrinting, PrivatePrintAccountingAndColourAdjustment) {
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  optionFile("daemon", "Office", "AccessCode=" + stored("13572468") + "\n");
  PrintedJob job = cupsd->print("Office", samplePdf(),
                                {"TCCollate1=PrivatePrint", "TvManagment=Custom.4242", "Cadj=True", "Cabt=10", "Cast=5"},
                                "daemon");
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string header = job.output.substr(0, job.output.find("%!PS-Adobe"));
  EXPECT_NE(header.find("@PJL SET TSATURATION=5.000000\n@PJL SET TLIGHTNESS=10.000000\n"), std::string::npos) << header;
  std::string document = postScriptOf(job.output);
  // The PPD's private-print code gets the user's access code in place of its placeholder.
  EXPECT_NE(document.find("dup /HoldType 1 put /HoldKey (13572468) put        "), std::string::npos)
      << document.substr(document.find("%%BeginSetup"), 3000);
  size_t collate = document.find("%%BeginFeature: *TCCollate1");
  ASSERT_NE(collate, std::string::npos);
  EXPECT_EQ(document.substr(collate, document.find("%%EndFeature", collate) - collate).find("pop pop pop"),
            std::string::npos);
  // The custom account number becomes the printer's accounting call.
  EXPECT_NE(document.find("%%BeginFeature: *CustomTvManagment True\n(4242) statusdict /setmanagementnumber get exec\n"),
            std::string::npos);
  RenderResult pages = renderPostScript(document);
  EXPECT_TRUE(pages.clean()) << pages.messages;
  EXPECT_EQ(pages.pages.size(), 3u);
  EXPECT_EQ(cupsd->errorLog().find("13572468"), std::string::npos);
}

TEST_F(CupsdPrinting, PolicyCheckingTurnedOnInTheOptionFile) {
  // A colour-restricting policy server and a system bus with the message service, both reachable
  // by the filter user.
  PolicyWorld world("\"JE.FullColorPrint\":\"ON\"");
  for (const std::string &dir : {world.bus.socketDir(), fs::path(testCertificates().caFile).parent_path().string()})
    chmod(dir.c_str(), 0755);
  chmod(testCertificates().caFile.c_str(), 0644);
  ASSERT_NO_FATAL_FAILURE(startScheduler({{"DBUS_SYSTEM_BUS_ADDRESS", world.busEnv()}}));
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  optionFile("daemon", "Office", policyOptionLines(world.server->port(), "JAS_notify=OFF\n"));

  PrintedJob mono = cupsd->print("Office", samplePdf(), {"ColorModel=Gray"}, "daemon");
  ASSERT_EQ(mono.state, "completed") << cupsd->errorLog();
  EXPECT_NE(mono.output.find("@PJL SET TLOGINID=\"alice.w\"\n@PJL SET TLOGINPWD=\"tok-7f3a\"\n"), std::string::npos)
      << mono.output.substr(0, 600);
  EXPECT_NE(mono.output.find("%%!R! CMNT Jalo=127.0.0.1:" + std::to_string(world.server->port()) + "; EXIT;\n"),
            std::string::npos);
  ASSERT_EQ(world.server->requests().size(), 1u);
  EXPECT_EQ(world.server->requests()[0].body, "userID=alice.w&userPWD=s3cret%26x%3D1%20%25");

  // A colour job is refused: nothing reaches the printer and the user is told why.
  PrintedJob colour = cupsd->print("Office", samplePdf(), {"ColorModel=CMYK"}, "daemon");
  EXPECT_EQ(colour.state, "stopped") << cupsd->errorLog();
  EXPECT_EQ(colour.output, "");
  EXPECT_EQ(world.listener.messages(1), std::vector<std::string>{"\nColor Mode daemon"});
  std::string log = cupsd->errorLog();
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  EXPECT_EQ(log.find(kPasswordToken), std::string::npos);
}

TEST_F(CupsdPrinting, CancelledJobLeavesNoTemporaryFiles) {
  // A policy server that never answers holds the job in tavfilter until the user cancels it.
  PolicyWorld world(PolicyServerOptions{.body = policyAnswer(""), .silent = true});
  for (const std::string &dir : {world.bus.socketDir(), fs::path(testCertificates().caFile).parent_path().string()})
    chmod(dir.c_str(), 0755);
  chmod(testCertificates().caFile.c_str(), 0644);
  ASSERT_NO_FATAL_FAILURE(startScheduler({{"DBUS_SYSTEM_BUS_ADDRESS", world.busEnv()}}));
  ASSERT_NO_FATAL_FAILURE(addColourQueue());
  optionFile("daemon", "Office", policyOptionLines(world.server->port(), "JAS_timeout=300\n"));

  ProgramResult submitted = cupsd->client("lp", {"-d", "Office", "-U", "daemon", samplePdf()});
  size_t dash = submitted.out.find("Office-");
  ASSERT_NE(dash, std::string::npos) << submitted.err;
  const std::string id = submitted.out.substr(dash + 7, submitted.out.find(' ', dash) - dash - 7);
  ASSERT_TRUE(eventually([&] { return world.server->requests().size() == 1; }, 120)) << cupsd->errorLog();
  ProgramResult cancelled = cupsd->client("cancel", {"Office-" + id});
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;

  // The scheduler reaps the filter, which ended by itself and removed the spool file and the
  // PPD copy on the way out.
  const std::string processTag = "[Job " + id + "] PID ";
  std::string ending;
  auto ended = [&] {
    std::string log = cupsd->errorLog();
    for (size_t at = log.find(processTag); at != std::string::npos; at = log.find(processTag, at + 1)) {
      std::string line = log.substr(at, log.find('\n', at) - at);
      if (line.find("/tavfilter)") != std::string::npos) ending = line;
    }
    return !ending.empty();
  };
  ASSERT_TRUE(eventually(ended, 30)) << cupsd->errorLog();
  EXPECT_NE(ending.find("exited with no errors"), std::string::npos) << ending;
  for (const auto &entry : fs::directory_iterator(cupsd->dir().file("spool/tmp")))
    ADD_FAILURE() << "left behind: " << entry.path();
  EXPECT_TRUE(world.listener.messages(0, 0).empty());
}

// The raster models: the cups-filters raster chain, then tavfilter_pcl.
class CupsdRasterPrinting : public CupsdPrinting {
 protected:
  void SetUp() override {
    if (!programBuilt("tavfilter_pcl")) GTEST_SKIP() << "tavfilter_pcl is not built";
    CupsdPrinting::SetUp();
  }

  // A job's PJL header, the text before the PCL reset.
  static std::string pjlHeader(const std::string &output) { return output.substr(0, output.find("\x1b" "E")); }
  // The printer commands after the PCL reset, up to the first PCL command of the first page.
  static std::string printerCommands(const std::string &output) {
    size_t start = output.find("\x1b" "E") + 2;
    return output.substr(start, output.find('\x1b', start) - start);
  }
};

TEST_F(CupsdRasterPrinting, FinisherModelStaplesPunchesAndPrintsBothSides) {
  ASSERT_TRUE(cupsd->addQueue("Finisher", shippedPpd("tavm4020.ppd"))) << cupsd->errorLog();
  PrintedJob job = cupsd->print("Finisher", samplePdf(),
                                {"Duplex=DuplexNoTumble", "Stpl=Front", "Pnch=2Hole", "InputSlot=Tray2", "MediaType=Plain"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string header = pjlHeader(job.output);
  EXPECT_TRUE(header.starts_with("!R!SEM6;EXIT;\x1b%-12345X@PJL COMMENT Version 1.0\r\n@PJL JOB NAME=\"Quarterly report\"\n"))
      << header;
  for (const char *line : {"@PJL SET TCOLORMODE=MONO\r\n", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n",
                           "@PJL SET USERNAME=\"root\"\n", "@PJL SET RESOLUTION=600\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  // Media from the PPD's page-device code; the finisher flag from the PPD the scheduler hands out.
  EXPECT_EQ(printerCommands(job.output),
            "!R!PSRC2;EXIT;!R!MTYP1;EXIT;!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!STPL1;EXIT;!R!PNCH2;EXIT;!R!JOBS0,1,2,0;EXIT;");
  PclJob pcl = readPcl(job.output);
  EXPECT_TRUE(pcl.errors.empty()) << pcl.errors.front();
  ASSERT_EQ(pcl.pages.size(), 3u);
  const char *endings[] = {"side", "formfeed", "side"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pcl.pages[i].resolution, 600);
    EXPECT_EQ(pcl.pages[i].endedBy, endings[i]) << i;
    EXPECT_GT(dotDensity(pcl.pages[i]), 0.0005) << i;  // every page has its text
  }
  // A4 at 600 dpi within the PPD's margins: the paper table's A4 entry.
  EXPECT_NE(job.output.find("!R!spsz8;stm0;exit;"), std::string::npos);
  EXPECT_NE(pcl.trailer.find("@PJL EOJ NAME=\"Quarterly report\"\r\n"), std::string::npos) << pcl.trailer;
  EXPECT_NE(pcl.pcl.rfind("!R!JOBT;EXIT;"), std::string::npos);
}

TEST_F(CupsdRasterPrinting, FinisherModelBookletFoldsOnTheShortEdgeInBlackAndWhite) {
  ASSERT_TRUE(cupsd->addQueue("Finisher", shippedPpd("tavm4020.ppd"))) << cupsd->errorLog();
  PrintedJob job = cupsd->print("Finisher", samplePdf(),
                                {"TCBooklet=Left", "FldA=Bifold", "Scnt=Each5", "ColorModel=Black", "PageSize=Letter",
                                 "TCFeedingEdge=ShortEdge", "TCEcoprint=ON"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string header = pjlHeader(job.output);
  for (const char *line : {"@PJL SET ECOPRINT=ON\r\n", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n",
                           "@PJL SET TFEEDEDGE=SHORTEDGE\r\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  EXPECT_EQ(printerCommands(job.output),
            "!R!PSRC100;EXIT;!R!JOBT;EXIT;!R!BKLT1;EXIT;!R!BLFD0;EXIT;!R!STPC5;EXIT;!R!JOBS0,1,2,0;EXIT;");
  EXPECT_NE(job.output.find("!R!spsz6;stm0;exit;"), std::string::npos);  // Letter
  PclJob pcl = readPcl(job.output);
  EXPECT_TRUE(pcl.errors.empty()) << pcl.errors.front();
  ASSERT_EQ(pcl.pages.size(), 3u);
  EXPECT_GT(dotDensity(pcl.pages[0]), 0.0005);
}

TEST_F(CupsdRasterPrinting, MonochromeMfpTakesJobOptionsAndStoredCredentials) {
  ASSERT_TRUE(cupsd->addQueue("Copier", shippedPpd("tavm3540.ppd"))) << cupsd->errorLog();
  CredentialSettings keys = readCredentialSettings(settingsFile());
  optionFile("daemon", "Copier",
             "UserLoginName=" + stored("carol") + "\nTCCollate1=Custom1\nAccessCode=" + stored("24681357") + "\n");
  PrintedJob job = cupsd->print("Copier", samplePdf(),
                                {"Stpl=Rear", "JobName=Weekly", "TvUserLoginIDValue=" + *encryptLoginOption("dave", keys),
                                 "TvUserLoginPasswordValue=" + *encryptLoginOption("pw9", keys)},
                                "daemon");
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string header = pjlHeader(job.output);
  for (const char *line : {"@PJL JOB NAME=\"Weekly\"\n", "@PJL SET TLOGINID=\"carol\"\r\n",
                           "@PJL SET TLOGINID=\"dave\"\r\n@PJL SET TLOGINPWD=\"pw9\"\r\n",
                           "@PJL SET HOLD=ON\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"24681357\"\r\n",
                           "@PJL SET USERNAME=\"daemon\"\n"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  // A monochrome multifunction device gets no colour-mode lines; no finisher, so stapling alone.
  EXPECT_EQ(header.find("TCOLORMODE"), std::string::npos) << header;
  EXPECT_EQ(printerCommands(job.output), "!R!PSRC100;EXIT;!R!STPL2;EXIT;");
  PclJob pcl = readPcl(job.output);
  EXPECT_TRUE(pcl.errors.empty()) << pcl.errors.front();
  EXPECT_EQ(pcl.pages.size(), 3u);
  std::string log = cupsd->errorLog();
  for (const char *secret : {"carol", "24681357", "pw9"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
