// The printers, their drivers and devices, and the defaults an office set are still there after
// the application is stopped and started again.
#include "support/pcl_reader.h"
#include "support/printer_app.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

// An ipptool script: ipptool puts the printer's URI in place of $uri, and it exits non-zero unless
// the server answers successful-ok, so a failed request shows up as a non-zero status.
const char kGetPrinter[] =
    "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
    " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
    " ATTR keyword requested-attributes all\n STATUS successful-ok\n}\n";

TEST(PrinterAppState, PrintersDriversDevicesAndDefaultsSurviveARestart) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  PrinterApp app;
  ASSERT_TRUE(app.running());
  ASSERT_TRUE(app.addPrinter("Colour", "tavc3520"));
  ASSERT_TRUE(app.addPrinter("Finisher", "tavm4020"));
  // Only Colour gets a watermark default, so after the restart that one value must come back on
  // Colour alone.
  ProgramResult set = app.setDefaults("Colour", {"ATTR keyword tavolen-watermark-default draft"});
  ASSERT_EQ(set.status, 0) << set.out;

  // A failed restart prints the server log, where the reason a printer or setting was not reloaded
  // would appear.
  ASSERT_TRUE(app.restart()) << app.log();
  ProgramResult listed = app.command({"printers"});
  EXPECT_NE(listed.out.find("Colour"), std::string::npos) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("Finisher"), std::string::npos) << listed.out << listed.err;
  struct Expected {
    const char *printer, *model, *watermarkDefault;  // the colour model's own feature
  };
  for (const Expected &expected :
       {Expected{"Colour", "Tavolen C3520 MFP", "draft"}, Expected{"Finisher", "Tavolen M4020 Finisher", nullptr}}) {
    SCOPED_TRACE(expected.printer);
    ProgramResult attributes = app.ipptool(expected.printer, kGetPrinter);
    ASSERT_EQ(attributes.status, 0) << attributes.out << app.log();
    // The trailing newline pins the whole value, so a longer name that only starts with the
    // expected model would not match.
    EXPECT_NE(attributes.out.find(std::string("printer-make-and-model (textWithoutLanguage) = ") + expected.model + "\n"),
              std::string::npos);
    // A null watermarkDefault skips the check, because Finisher was never given one.
    if (expected.watermarkDefault) {
      EXPECT_NE(attributes.out.find(std::string("tavolen-watermark-default (keyword) = ") + expected.watermarkDefault +
                                    "\n"),
                std::string::npos);
    }
  }

  // The device came back too: a job reaches the printer's file.
  PrinterApp::Job job = app.print("Finisher", app.greyBlockJpeg(), "image/jpeg", {});
  ASSERT_EQ(job.state, "completed") << job.message << app.log();
  // One JPEG page must come out as exactly one PCL page in the device's file.
  EXPECT_EQ(readPcl(app.output("Finisher")).pages.size(), 1u);
}

// The "Uid:" line of a process's status: real, effective, saved and filesystem ids.
std::string uidLine(int pid) {
  // The ids come from /proc/<pid>/status, read as text.
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  size_t start = status.find("\nUid:");
  // Searching for "\nUid:" matches the field only where it starts a line. The result runs to the
  // next newline, for example "Uid:\t7\t7\t7\t7". It is empty if the field is not found.
  return start == std::string::npos ? "" : status.substr(start + 1, status.find('\n', start + 1) - start - 1);
}

// A model whose PPD cannot be read: the log names the file and why, not only that there is none.
TEST(PrinterAppState, AnUnreadablePpdIsLoggedWithItsCause) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  ScratchDir ppds;
  // TAVOLEN_PPD_DIR points the app at this directory, so tavc3520 resolves only to this file.
  ppds.write("tavc3520.ppd", "not a PPD\n");
  PrinterApp app({{"TAVOLEN_PPD_DIR", ppds.path}});
  ASSERT_TRUE(app.running());
  EXPECT_FALSE(app.addPrinter("Colour", "tavc3520"));
  // The match stops after "<path>: ", so it accepts any cause text that follows.
  EXPECT_NE(app.log().find("No PPD for driver 'tavc3520' in " + ppds.path + ": cannot open " + ppds.path +
                           "/tavc3520.ppd: "), std::string::npos) << app.log();
}

TEST(PrinterAppState, StartedAsRootTheServerRunsAsLpAndStillPrints) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  const passwd *lp = getpwnam("lp");
  if (!lp) GTEST_SKIP() << "no user lp";
  PrinterApp app;
  ASSERT_TRUE(app.running()) << app.log();
  std::string id = std::to_string(lp->pw_uid);
  // All four ids must be lp's, so not even the saved id still holds root.
  EXPECT_EQ(uidLine(app.pid()), "Uid:\t" + id + "\t" + id + "\t" + id + "\t" + id);
  ASSERT_TRUE(app.addPrinter("Finisher", "tavm4020"));
  // Printing after the id change shows that the lp server can still write to the device.
  PrinterApp::Job job = app.print("Finisher", app.greyBlockJpeg(), "image/jpeg", {});
  ASSERT_EQ(job.state, "completed") << job.message << app.log();
  EXPECT_EQ(readPcl(app.output("Finisher")).pages.size(), 1u);
}

}  // namespace
