// The life of a job in tavolen-printer-app around its edges, with the server started as root:
// a crash and a stop while jobs wait behind a slow device, an administrator's hold, a cancel
// while a converter is busy, raster that names another format. Each case is one an office met.
#include "support/printer_app.h"
#include "support/slow_device.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A PostScript job whose every page names the job, so the device's bytes tell whose they are.
std::string markedJob(const std::string &mark, int pages, int linesPerPage) {
  // The DSC header declares the page count that the %%Page comments follow. Each page shows the
  // mark linesPerPage times and ends with "(mark page N)", the string the tests look for in the
  // device's bytes. For example, markedJob("FIRST", 200, 300) gives 200 pages of 301 show lines
  // each.
  std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  for (int page = 1; page <= pages; ++page) {
    text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
    for (int line = 0; line < linesPerPage; ++line) text += "72 700 moveto (" + mark + " line) show\n";
    text += "72 72 moveto (" + mark + " page " + std::to_string(page) + ") show\nshowpage\n";
  }
  return text + "%%EOF\n";
}

// The three terminal IPP job states; pending-held and processing are not ended.
bool ended(const std::string &state) { return state == "completed" || state == "aborted" || state == "canceled"; }

// Returns ipptool's whole output unparsed; callers search it for a keyword such as hold-new-jobs.
std::string printerStateReasons(const PrinterApp &app, const std::string &printer) {
  return app.ipptool(printer,
                     "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
                     " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                     " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes printer-state-reasons\n"
                     " STATUS successful-ok\n}\n")
      .out;
}

// Sends a printer-wide operation with no job id, as user root. Status 0 from ipptool means the
// expected successful-ok came back.
ProgramResult printerOperation(const PrinterApp &app, const std::string &printer, const std::string &operation) {
  return app.ipptool(printer, "{\n OPERATION " + operation +
                                  "\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
                                  " ATTR naturalLanguage attributes-natural-language en\n"
                                  " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n"
                                  " STATUS successful-ok\n}\n");
}

// Cancels by job id as user alice. Callers check only ipptool's exit status.
ProgramResult cancelJob(const PrinterApp &app, const std::string &printer, int id) {
  return app.ipptool(printer, "{\n OPERATION Cancel-Job\n GROUP operation-attributes-tag\n"
                              " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                              " ATTR uri printer-uri $uri\n ATTR integer job-id " +
                                  std::to_string(id) + "\n ATTR name requesting-user-name \"alice\"\n"
                                                       " STATUS successful-ok\n}\n");
}

// Whether a process runs with exactly this command line (arguments joined by spaces).
bool processRunning(const std::string &commandLine) {
  // Scans every numeric /proc entry. cmdline separates arguments with NUL bytes, so each NUL
  // becomes a space and the trailing one is dropped; the shell's child becomes "sleep 97". An
  // entry that cannot be read gives an empty line and never matches.
  DIR *proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent *entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char &c : line)
      if (c == '\0') c = ' ';
    if (!line.empty() && line.back() == ' ') line.pop_back();
    // The scan goes on after a match, so the directory is always closed at the end.
    if (line == commandLine) found = true;
  }
  closedir(proc);
  return found;
}

// Each test gets its own application and SlowDevice. The "Slow" printer is bound to the device's
// URI, so its job bytes reach the test only through slow.read.
class PrinterAppLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    if (getuid() != 0) GTEST_SKIP() << "the application is started as root";
    ASSERT_TRUE(app.running()) << app.log();
    ASSERT_FALSE(slow.path.empty());
    ASSERT_TRUE(app.addPrinterOn("Slow", "tavc3520", slow.uri())) << app.log();
    // Megabytes of printer-ready output: far more than the terminal and the pipes hold unread.
    longJob = app.dir().write("long.ps", markedJob("FIRST", 200, 300));
  }

  // Submits the long job and waits until the device has its first bytes and stopped reading.
  PrinterApp::Job startLongJob() {
    // A job id of 0 means the submit failed. Reads accumulate until at least 100 bytes arrived,
    // within 60 seconds. The job must then still be processing, since the rest of its output has
    // not been read.
    PrinterApp::Job job = app.submit("Slow", longJob, "application/postscript", {});
    EXPECT_NE(job.id, 0) << job.submitted;
    std::string first;
    EXPECT_TRUE(eventually([&] { return (first += slow.read(100, 4096)).size() >= 100; }, 60)) << app.log();
    EXPECT_EQ(app.query("Slow", job).state, "processing");
    return job;
  }

  // Reads the device until the job has ended (at most two minutes); everything it sent.
  std::string drainUntilEnded(const PrinterApp::Job &job) {
    std::string got;
    // The state is queried before each read. The closing read(200) then picks up bytes the device
    // still held when the job ended.
    for (int round = 0; round < 1200 && !ended(app.query("Slow", job).state); ++round) got += slow.read(100);
    return got + slow.read(200);
  }

  PrinterApp app;
  SlowDevice slow;
  std::string longJob;
};

TEST_F(PrinterAppLifecycle, QueuedJobsSurviveAKillAndPrintInOrderWithNoNewJob) {
  PrinterApp::Job first = startLongJob();
  PrinterApp::Job second = app.submit("Slow", app.dir().write("second.ps", markedJob("SECOND", 1, 1)), "application/postscript", {});
  PrinterApp::Job third = app.submit("Slow", app.dir().write("third.ps", markedJob("THIRD", 1, 1)), "application/postscript", {});
  ASSERT_NE(second.id, 0) << second.submitted;
  ASSERT_NE(third.id, 0) << third.submitted;
  // Ordinary printing never shows an administrator's hold.
  EXPECT_EQ(printerStateReasons(app, "Slow").find("hold-new-jobs"), std::string::npos);
  sleep(2);  // a save of the state with all three jobs in it

  // The server is killed while the first job is part-way through its output; all three jobs must
  // come back from the state saved during the pause above.
  ASSERT_TRUE(app.killAndRestart()) << app.log();
  // Timed from the restart, so the 60-second bound covers only the printing after it.
  auto restarted = std::chrono::steady_clock::now();
  std::string printed;
  bool done = false;
  // Waits on the third job only: it is last in line. At most 600 reads.
  for (int round = 0; round < 600 && !done; ++round) {
    printed += slow.read(100);
    done = ended(app.query("Slow", third).state);
  }
  printed += slow.read(200);
  ASSERT_TRUE(done) << app.log();
  EXPECT_LT(std::chrono::steady_clock::now() - restarted, std::chrono::seconds(60));
  // The job cut off is printed again from its start, then the others in the order they came.
  EXPECT_EQ(app.query("Slow", first).state, "completed");
  EXPECT_EQ(app.query("Slow", second).state, "completed");
  EXPECT_EQ(app.query("Slow", third).state, "completed");
  // Each find gives the first occurrence. printed holds only bytes read after the restart, because
  // the first bytes went to startLongJob. "(FIRST page 200)" appearing before SECOND and THIRD
  // therefore shows the whole first job printed before them.
  size_t firstEnd = printed.find("(FIRST page 200)"), secondAt = printed.find("(SECOND page 1)"),
         thirdAt = printed.find("(THIRD page 1)");
  ASSERT_NE(firstEnd, std::string::npos);
  ASSERT_NE(secondAt, std::string::npos);
  ASSERT_NE(thirdAt, std::string::npos);
  EXPECT_LT(firstEnd, secondAt);
  EXPECT_LT(secondAt, thirdAt);
  // Page 1 in the post-restart bytes shows the cut-off job was sent again from its start, not
  // resumed.
  EXPECT_NE(printed.find("(FIRST page 1)"), std::string::npos);
}

TEST_F(PrinterAppLifecycle, SigtermEndsTheServerWithinFiveSecondsWithAHeldJobAndAStuckDevice) {
  ASSERT_TRUE(app.addPrinter("Fast", "tavc3520"));
  // The held job is on a second printer, queued before the long job starts, so both are in the
  // server when it is stopped.
  PrinterApp::Job held = app.submit("Fast", app.dir().write("held.ps", markedJob("HELD", 1, 1)),
                                    "application/postscript", {"ATTR keyword job-hold-until indefinite"});
  ASSERT_NE(held.id, 0) << held.submitted;
  PrinterApp::Job stuck = startLongJob();

  // restartWithin(5) must succeed within the five seconds the test name states, even with the
  // device stuck mid-job.
  EXPECT_TRUE(app.restartWithin(5)) << app.log();
  // The user's hold stays; the job the stop cut off prints again.
  EXPECT_EQ(app.query("Fast", held).state, "pending-held");
  // Drained from the Slow device, which the long job still owns after the restart.
  std::string printed = drainUntilEnded(stuck);
  EXPECT_EQ(app.query("Slow", stuck).state, "completed");
  EXPECT_NE(printed.find("(FIRST page 200)"), std::string::npos);
}

TEST_F(PrinterAppLifecycle, AnAdministratorsHoldStaysThroughIdleAndRestart) {
  ASSERT_TRUE(app.addPrinter("Fast", "tavc3520"));
  // The hold is set before the job arrives, so the job is held by the printer's state and not by a
  // job-hold-until of its own.
  ASSERT_EQ(printerOperation(app, "Fast", "Hold-New-Jobs").status, 0);
  PrinterApp::Job job = app.submit("Fast", app.dir().write("short.ps", markedJob("SHORT", 1, 1)), "application/postscript", {});
  ASSERT_NE(job.id, 0) << job.submitted;
  sleep(2);  // the printer idles
  EXPECT_EQ(app.query("Fast", job).state, "pending-held");
  EXPECT_NE(printerStateReasons(app, "Fast").find("hold-new-jobs"), std::string::npos);

  ASSERT_TRUE(app.restart()) << app.log();
  sleep(1);
  EXPECT_NE(printerStateReasons(app, "Fast").find("hold-new-jobs"), std::string::npos);
  EXPECT_EQ(app.query("Fast", job).state, "pending-held");
  // Releasing the printer's hold must let the same job complete; waitFor blocks until it ends.
  ASSERT_EQ(printerOperation(app, "Fast", "Release-Held-New-Jobs").status, 0);
  EXPECT_EQ(app.waitFor("Fast", job).state, "completed");
}

// Pages of PWG raster, as a driverless client sends them.
std::string pwgPages(const PrinterApp &app, const std::string &postscript, int dpi) {
  // Renders the fixture to 8-bit grey A4 PWG raster at the given dpi into page.pwg, overwriting
  // any earlier page.pwg, and returns its bytes. Callers check the size, since a failed render is
  // only an EXPECT.
  ProgramResult gs = runProgram({"/usr/bin/gs",
                                 {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pwgraster",
                                  "-r" + std::to_string(dpi),
                                  "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-sPAPERSIZE=a4",
                                  "-sOutputFile=" + app.dir().file("page.pwg"), fixture(postscript)}});
  EXPECT_EQ(gs.status, 0) << gs.err;
  return readFile(app.dir().file("page.pwg"));
}

TEST_F(PrinterAppLifecycle, RasterNamedAsAnythingIsSpooledWhileAnotherJobPrints) {
  PrinterApp::Job first = startLongJob();
  // page.pwg is written once here and sent twice below.
  ASSERT_FALSE(pwgPages(app, "blank-page.ps", 100).empty());
  std::vector<int> ids;
  // Neither name is PWG raster's own type. Both jobs are sent while the long job holds the device,
  // so they must wait in the queue and still print.
  for (const char *named : {"application/octet-stream", "application/pdf"}) {
    // Over the network, as a client that does not know its format sends it.
    std::string test = app.dir().write(
        "raster-as.test",
        "{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
        " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
        " ATTR name requesting-user-name \"alice\"\n ATTR mimeMediaType document-format \"" +
            std::string(named) + "\"\n FILE \"" + app.dir().file("page.pwg") +
            "\"\n STATUS successful-ok\n EXPECT job-id\n}\n");
    // With -v, ipptool prints the response's attributes, and the job id is taken from them; HOME
    // points at the scratch directory.
    ProgramRun run{"/usr/bin/ipptool", {"ipptool", "-tv", app.uri("Slow"), test}};
    run.env["HOME"] = app.dir().path;
    run.timeoutSeconds = 60;
    ProgramResult sent = runProgram(run);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(sent.out, id, std::regex(R"(job-id \(integer\) = (\d+))")))
        << named << ": " << sent.out << sent.err;
    ids.push_back(std::stoi(id[1]));
  }
  // The long job is drained first so the queued raster jobs can reach the device. Each is then
  // drained through a Job that carries only its id.
  drainUntilEnded(first);
  for (int id : ids) {
    PrinterApp::Job raster;
    raster.id = id;
    drainUntilEnded(raster);
    EXPECT_EQ(app.query("Slow", raster).state, "completed") << app.log();
  }
}

// A Ghostscript that takes its time before it starts, in a child of its own; in a directory the
// server (running as lp) can reach.
std::string slowGhostscript(const ScratchDir &tools) {
  // The wrapper sleeps 97 seconds and then runs the real gs with all its arguments, so a
  // conversion shows up as the process "sleep 97".
  std::string path = tools.write("slow-gs", "#!/bin/sh\nsleep 97\nexec /usr/bin/gs \"$@\"\n");
  chmod(path.c_str(), 0755);
  // Both the script and its directory get mode 0755 so the server, running as lp, can reach and
  // run it.
  chmod(tools.path.c_str(), 0755);
  return path;
}

TEST_F(PrinterAppLifecycle, AClientThatStopsSendingMidDocumentDoesNotHoldThePrinter) {
  std::string raster = pwgPages(app, "mixed-pages.ps", 300);
  // More than the 8 KiB a server reads to tell the format, then nothing.
  constexpr size_t kSent = 16384;
  ASSERT_GT(raster.size(), 2 * kSent);
  // Over the network, named as anything: the page header and a little more, then silence.
  http_t *http = httpConnect2("127.0.0.1", app.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  ASSERT_NE(http, nullptr);
  ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, app.uri("Slow").c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "alice");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/octet-stream");
  // CUPS_LENGTH_VARIABLE sends the body chunked, so no length tells the server the document is
  // short. CONTINUE means the server is ready for the data.
  ASSERT_EQ(cupsSendRequest(http, request, "/ipp/print/Slow", CUPS_LENGTH_VARIABLE), HTTP_STATUS_CONTINUE);
  // Only kSent bytes follow. The connection then stays open and silent until the end of the test.
  ASSERT_EQ(cupsWriteRequestData(http, raster.data(), kSent), HTTP_STATUS_CONTINUE);
  sleep(1);  // the server has started on it

  PrinterApp::Job other = app.submit("Slow", app.dir().write("other.ps", markedJob("OTHER", 1, 1)), "application/postscript", {});
  ASSERT_NE(other.id, 0) << other.submitted;
  auto submitted = std::chrono::steady_clock::now();
  std::string printed = drainUntilEnded(other);
  EXPECT_EQ(app.query("Slow", other).state, "completed") << app.log();
  // The stalled client may hold the printer for at most 60 seconds from the other job's submit.
  EXPECT_LT(std::chrono::steady_clock::now() - submitted, std::chrono::seconds(60));
  EXPECT_NE(printed.find("(OTHER page 1)"), std::string::npos);
  // The request and connection are freed only after the checks, so the server saw no end of data
  // while the other job printed.
  ippDelete(request);
  httpClose(http);
}

TEST(PrinterAppConverters, ACancelledSlowConversionEndsWithinFiveSecondsAndTheNextJobPrints) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  if (getuid() != 0) GTEST_SKIP() << "the application is started as root";
  ScratchDir tools;
  // TAVOLEN_GS names the wrapper, so the PDF's conversion sits in its sleep before Ghostscript
  // runs.
  PrinterApp slowApp({{"TAVOLEN_GS", slowGhostscript(tools)}});
  ASSERT_TRUE(slowApp.running());
  ASSERT_TRUE(slowApp.addPrinter("Mono", "tavm4020"));
  PrinterApp::Job pdf = slowApp.submit("Mono", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf", "application/pdf", {});
  ASSERT_NE(pdf.id, 0) << pdf.submitted;
  // The sleeping child shows the conversion has started; the JPEG is queued behind it.
  ASSERT_TRUE(eventually([] { return processRunning("sleep 97"); }, 30)) << slowApp.log();
  PrinterApp::Job next = slowApp.submit("Mono", slowApp.greyBlockJpeg(), "image/jpeg", {});
  ASSERT_NE(next.id, 0) << next.submitted;

  ASSERT_EQ(cancelJob(slowApp, "Mono", pdf.id).status, 0);
  // Timed from the cancel's reply. The job must reach canceled within 5 seconds, and the sleeping
  // child must be gone too.
  auto cancelled = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return slowApp.query("Mono", pdf).state == "canceled"; }, 30));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
  EXPECT_TRUE(eventually([] { return !processRunning("sleep 97"); }, 5));
  // The next job must print once the cancelled conversion frees the printer.
  EXPECT_EQ(slowApp.waitFor("Mono", next).state, "completed") << slowApp.log();
}

TEST(PrinterAppConverters, AConverterPastItsTimeLimitIsEndedAndTheJobAbortedWithAMessage) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  if (getuid() != 0) GTEST_SKIP() << "the application is started as root";
  ScratchDir tools;
  // A 2-second converter limit against a 97-second sleep: this conversion cannot finish in time.
  PrinterApp slowApp({{"TAVOLEN_GS", slowGhostscript(tools)}}, {"-o", "converter-time-limit=2"});
  ASSERT_TRUE(slowApp.running());
  ASSERT_TRUE(slowApp.addPrinter("Mono", "tavm4020"));
  PrinterApp::Job pdf = slowApp.submit("Mono", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf", "application/pdf", {});
  ASSERT_NE(pdf.id, 0) << pdf.submitted;
  PrinterApp::Job done;
  // done keeps the last reply queried, so its state and message below come from the same answer.
  ASSERT_TRUE(eventually([&] { return ended((done = slowApp.query("Mono", pdf)).state); }, 30)) << slowApp.log();
  EXPECT_EQ(done.state, "aborted");
  EXPECT_EQ(done.message, "The document could not be converted in time.");
  // The time limit must also end the wrapper's sleeping child, within 5 seconds.
  EXPECT_TRUE(eventually([] { return !processRunning("sleep 97"); }, 5));
}

}  // namespace
