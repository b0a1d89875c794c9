// The print policy in tavolen-printer-app: the requesting user's printer option file for the
// printer's name turns checking on, the real HTTPS policy server answers, the D-Bus notice goes
// out, and a refused job ends aborted with the reason as its state message.
#include "support/policy_fixture.h"
#include "support/printer_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

TEST(PrinterAppPolicy, ARefusedJobEndsAbortedWithTheReasonAndTheUserIsTold) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  PolicyWorld world("\"JE.MonoPrint\":\"ON\"");
  // Run as root, the server is "lp": it must reach the test CA (not the keys beside it).
  chmod(std::filesystem::path(testCertificates().caFile).parent_path().c_str(), 0711);
  chmod(testCertificates().caFile.c_str(), 0644);
  ScratchDir options;
  PrinterApp app({{"TAVOLEN_OPTION_ROOT", options.path},
                  {"TAVOLEN_CREDENTIALS", std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"},
                  {"DBUS_SYSTEM_BUS_ADDRESS", world.busEnv()}});
  ASSERT_TRUE(app.running());
  size_t notices = 0;
  for (const auto &[printer, driver] : {std::pair{"Colour", "tavc3520"}, std::pair{"Office", "tavm3540"}}) {
    SCOPED_TRACE(printer);
    ASSERT_TRUE(app.addPrinter(printer, driver));
    // Checking is on for alice on this printer, with the notice.
    options.write(std::string("alice/") + printer + ".cfg", policyOptionLines(world.server->port(), "JAS_notify=OFF\n"));
    std::string page = options.write("page.ps", "%!PS\n72 72 moveto (x) show showpage\n");
    runProgram({"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeggray", "-r20",
                                "-sOutputFile=" + options.file("page.jpg"), page}});
    PrinterApp::Job refused = app.print(printer, options.file("page.jpg"), "image/jpeg", {}, "alice");
    EXPECT_EQ(refused.state, "aborted") << refused.submitted;
    EXPECT_EQ(refused.message, "The print policy refuses this job: printing on this printer is not allowed");
    EXPECT_EQ(app.output(printer), "");  // nothing reached the printer
    // The user is told, also the second time in the same process.
    EXPECT_EQ(world.listener.messages(++notices).size(), notices);
    // No secret of the login reaches the log.
    EXPECT_EQ(app.log().find("s3cret"), std::string::npos);
    EXPECT_EQ(app.log().find(kPasswordToken), std::string::npos);

    // Another user has no option file here: printed as usual.
    PrinterApp::Job printed = app.print(printer, options.file("page.jpg"), "image/jpeg", {}, "bob");
    EXPECT_EQ(printed.state, "completed") << printed.message;
    EXPECT_NE(app.output(printer), "");
    app.clearOutput(printer);
  }
  EXPECT_EQ(world.server->requests().size(), 2u);
}

}  // namespace
