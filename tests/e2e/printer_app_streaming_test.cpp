// PostScript jobs in tavolen-printer-app run tavfilter's rewriting in-process with a host of
// their own: the output streams to the device as it is made, jobs on different printers run at
// once, and the server's own log lines are never caught up in a job's.
#include "support/printer_app.h"
#include "support/slow_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <unistd.h>

namespace {

class PrinterAppStreaming : public ::testing::Test {
 protected:
  static inline PrinterApp *app = nullptr;
  static inline SlowDevice *slow = nullptr;
  static inline std::string longJob, shortJob;
  // Enough to see the job header, a small part of the job: the rest stays in the server.
  static constexpr size_t kPeek = 4096;

  static void SetUpTestSuite() {
    if (!printerAppBuilt() || getuid() != 0) return;
    // The server logs to standard error, as the shipped unit runs it.
    app = new PrinterApp({}, {}, true);
    if (!app->running()) return;
    slow = new SlowDevice;
    app->addPrinterOn("Slow", "tavc3520", "file://" + slow->path);
    app->addPrinter("Fast", "tavc3520");
    // Many megabytes of printer-ready output: far more than the terminal holds unread.
    std::string text = "%!PS-Adobe-3.0\n%%Pages: 400\n%%EndComments\n";
    for (int page = 1; page <= 400; ++page) {
      text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
      for (int line = 0; line < 300; ++line) text += "72 700 moveto (line " + std::to_string(line) + ") show\n";
      text += "showpage\n";
    }
    text += "%%EOF\n";
    longJob = app->dir().write("long.ps", text);
    shortJob = app->dir().write("short.ps", "%!PS\n72 700 moveto (Short) show showpage\n");
  }
  static void TearDownTestSuite() {
    delete app;
    delete slow;
    app = nullptr;
    slow = nullptr;
  }
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    if (getuid() != 0) GTEST_SKIP() << "the application is started as root";
    ASSERT_TRUE(app->running());
    ASSERT_FALSE(slow->path.empty());
  }

  // The filter reports its pages once the whole document has been written.
  static bool pagesReported(int jobId) {
    return std::regex_search(app->log(), std::regex("\\[Job " + std::to_string(jobId) + "\\] PAGE: 400 "));
  }

  // Reads the slow printer until the job has ended; everything it sent.
  static std::string drain(const PrinterApp::Job &job, std::string got) {
    PrinterApp::Job now = job;
    for (int round = 0; round < 1200; ++round) {
      got += slow->read(100);
      now = app->query("Slow", job);
      if (now.state == "completed" || now.state == "aborted" || now.state == "canceled") break;
    }
    got += slow->read(200);
    EXPECT_EQ(now.state, "completed") << now.message;
    return got;
  }
};

TEST_F(PrinterAppStreaming, TheDeviceHasTheFirstBytesBeforeTheJobIsWritten) {
  PrinterApp::Job job = app->submit("Slow", longJob, "application/postscript", {});
  ASSERT_NE(job.id, 0) << job.submitted;
  std::string first;
  ASSERT_TRUE(eventually([&] { return (first += slow->read(100, kPeek)).size() >= 100; }, 120)) << app->log();
  // The job header is there while the filter is still at work on the document.
  EXPECT_TRUE(first.starts_with("\x1b%-12345X@PJL")) << first.substr(0, 100);
  EXPECT_FALSE(pagesReported(job.id));
  EXPECT_EQ(app->query("Slow", job).state, "processing");
  std::string all = drain(job, first);
  EXPECT_TRUE(pagesReported(job.id));
  EXPECT_NE(all.find("%%Page: 400 400"), std::string::npos);
  EXPECT_TRUE(all.ends_with("\x1b%-12345X")) << all.substr(all.size() > 100 ? all.size() - 100 : 0);
}

TEST_F(PrinterAppStreaming, JobsOnTwoPrintersRunAtOnceAndTheServerKeepsLogging) {
  slow->read(500);  // whatever an earlier job left in the terminal
  PrinterApp::Job held = app->submit("Slow", longJob, "application/postscript", {});
  ASSERT_NE(held.id, 0) << held.submitted;
  std::string first;
  ASSERT_TRUE(
      eventually([&] { return (first += slow->read(100, kPeek)).find("@PJL") != std::string::npos; }, 120))
      << app->log();
  // The first job is inside the filter, waiting for its printer, from here to its drain.
  ASSERT_FALSE(pagesReported(held.id));

  // The other printer's job runs from start to end meanwhile.
  PrinterApp::Job other = app->print("Fast", shortJob, "application/postscript", {});
  EXPECT_EQ(other.state, "completed") << other.message << app->log();
  EXPECT_TRUE(app->output("Fast").starts_with("\x1b%-12345X@PJL"));

  // Another thread's lines (the server's answers to the requests above) reach the log at once.
  std::string log = app->log();
  EXPECT_NE(log.find("[Job " + std::to_string(other.id) + "] PAGE: 1 1"), std::string::npos) << log;
  EXPECT_NE(log.find("Get-Job-Attributes"), std::string::npos) << log;
  EXPECT_FALSE(pagesReported(held.id));
  EXPECT_EQ(app->query("Slow", held).state, "processing");

  drain(held, first);
}

}  // namespace
