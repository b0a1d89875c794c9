// A network printer's own account of its supplies and state: Debian's snmpd on loopback, as an
// unprivileged user, serves a Printer MIB from a table the test rewrites (a pass_persist
// program), and the application's Get-Printer-Attributes follows it.
#include "support/loopback_port.h"
#include "support/printer_app.h"
#include "support/socket_printer.h"
#include "support/started_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSnmpd[] = "/usr/sbin/snmpd";

// The printer's MIB rows: black toner level of 1000, a tray, and optionally the empty-tray
// alert. The supplies' colorant points at prtMarkerColorantValue "black".
std::string printerMib(int blackLevel, bool emptyTrayAlert) {
  std::string rows =
      ".1.3.6.1.2.1.43.11.1.1.3.1.1 integer 1\n"
      ".1.3.6.1.2.1.43.11.1.1.4.1.1 integer 3\n"
      ".1.3.6.1.2.1.43.11.1.1.5.1.1 integer 3\n"
      ".1.3.6.1.2.1.43.11.1.1.6.1.1 string Black Toner\n"
      ".1.3.6.1.2.1.43.11.1.1.8.1.1 integer 1000\n"
      ".1.3.6.1.2.1.43.11.1.1.9.1.1 integer " + std::to_string(blackLevel) + "\n"
      ".1.3.6.1.2.1.43.11.1.1.4.1.2 integer 4\n"
      ".1.3.6.1.2.1.43.11.1.1.5.1.2 integer 4\n"
      ".1.3.6.1.2.1.43.11.1.1.6.1.2 string Waste Toner Box\n"
      ".1.3.6.1.2.1.43.11.1.1.8.1.2 integer 100\n"
      ".1.3.6.1.2.1.43.11.1.1.9.1.2 integer 90\n"
      ".1.3.6.1.2.1.43.12.1.1.4.1.1 string black\n"
      ".1.3.6.1.2.1.43.8.2.1.9.1.1 integer 500\n"
      ".1.3.6.1.2.1.43.8.2.1.10.1.1 integer 250\n"
      ".1.3.6.1.2.1.43.8.2.1.13.1.1 string Cassette 1\n"
      ".1.3.6.1.2.1.25.3.5.1.2.1 octet 00 00\n";
  if (emptyTrayAlert)
    rows +=
        ".1.3.6.1.2.1.43.18.1.1.4.1.1 integer 8\n"
        ".1.3.6.1.2.1.43.18.1.1.7.1.1 integer 808\n"
        ".1.3.6.1.2.1.43.18.1.1.8.1.1 string Cassette 1 is empty\n";
  return rows;
}

struct Supplies {
  std::string levels, names, colors, reasons;
};

std::string valueOf(const std::string &out, const std::string &name) {
  std::smatch match;
  return std::regex_search(out, match, std::regex(name + R"( \([^)]*\) = ([^\n]*))")) ? std::string(match[1]) : "";
}

class PrinterAppSupplies : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    if (access(kSnmpd, X_OK) != 0) GTEST_SKIP() << "snmpd not installed";
    if (getuid() != 0 || !getpwnam("nobody")) GTEST_SKIP() << "needs root to run snmpd as nobody";
    // snmpd runs as nobody: it reads its configuration and the rows, and writes its state, here.
    chmod(dir_.path.c_str(), 0755);
    std::filesystem::copy_file(std::string(TAV_SOURCE_DIR) + "/tests/support/printer_mib_agent.py",
                               dir_.file("agent.py"));
    chmod(dir_.file("agent.py").c_str(), 0755);
    setRows(printerMib(400, true));
    std::string agent = dir_.file("agent.py") + " " + dir_.file("mib.txt");
    dir_.write("snmpd.conf", "rocommunity office 127.0.0.1\n"
                             "pass_persist .1.3.6.1.2.1.43 " + agent + "\n"
                             "pass_persist .1.3.6.1.2.1.25.3.5.1.2 " + agent + "\n");
    dir_.write("state/.keep", "");
    const passwd *nobody = getpwnam("nobody");
    if (chown(dir_.file("state").c_str(), nobody->pw_uid, nobody->pw_gid) != 0) FAIL() << "cannot chown";
    snmpPort_ = freeLoopbackPort();
    startSnmpd();
    app_ = std::make_unique<PrinterApp>();
    ASSERT_TRUE(app_->running());
    ASSERT_TRUE(app_->addPrinterOn("Office", "tavc3520",
                                   printer_.uri() + "/?snmp-port=" + std::to_string(snmpPort_) +
                                       "&snmp-community=office&snmp-interval=1"));
  }

  void startSnmpd() {
    ProgramRun run{"/usr/bin/setpriv",
                   {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", kSnmpd, "-f", "-Le", "-C", "-c",
                    dir_.file("snmpd.conf"),
                    // Its own printer table, not the host's; no SMUX listener.
                    "-I", "-hr_print,smux", "udp:127.0.0.1:" + std::to_string(snmpPort_)}};
    run.env = {{"MIBS", ""}, {"SNMP_PERSISTENT_DIR", dir_.file("state")}, {"HOME", dir_.path}};
    snmpd_ = std::make_unique<StartedProgram>(run);
  }

  void setRows(const std::string &rows) {
    // Replaced whole: the agent never reads half a table.
    dir_.write("mib.new", rows);
    std::filesystem::rename(dir_.file("mib.new"), dir_.file("mib.txt"));
  }

  Supplies supplies() const {
    ProgramResult r = app_->ipptool(
        "Office", "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
                  " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                  " ATTR uri printer-uri $uri\n"
                  " ATTR keyword requested-attributes marker-levels,marker-names,marker-colors,printer-state-reasons\n"
                  " STATUS successful-ok\n}\n");
    return {valueOf(r.out, "marker-levels"), valueOf(r.out, "marker-names"), valueOf(r.out, "marker-colors"),
            valueOf(r.out, "printer-state-reasons")};
  }

  ScratchDir dir_;
  int snmpPort_ = 0;
  SocketPrinter printer_;
  std::unique_ptr<StartedProgram> snmpd_;
  std::unique_ptr<PrinterApp> app_;
};

TEST_F(PrinterAppSupplies, LevelsAndReasonsFollowThePrinterAndGoUnknownWhenItFallsSilent) {
  Supplies seen;
  // Toner at 400 of 1000 and an empty-tray alert.
  EXPECT_TRUE(eventually([&] {
    seen = supplies();
    return seen.levels == "40,10" && seen.reasons.find("media-empty") != std::string::npos;
  })) << seen.levels << " | " << seen.reasons << "\n" << app_->log();
  EXPECT_EQ(seen.names, "Black Toner,Waste Toner Box");
  EXPECT_EQ(seen.colors, "#000000,#777777");

  // The tray refilled and the toner used: the alert's reason goes, the level follows.
  setRows(printerMib(250, false));
  EXPECT_TRUE(eventually([&] {
    seen = supplies();
    return seen.levels == "25,10" && seen.reasons.find("media-empty") == std::string::npos;
  })) << seen.levels << " | " << seen.reasons;

  // The printer's SNMP side stops: jobs still print, and within a poll the levels are unknown.
  setRows(printerMib(250, true));
  EXPECT_TRUE(eventually([&] { return supplies().reasons.find("media-empty") != std::string::npos; }));
  snmpd_.reset();
  PrinterApp::Job job = app_->print("Office", fixture("blank-page.ps"), "application/postscript", {});
  EXPECT_EQ(job.state, "completed") << job.message;
  EXPECT_TRUE(eventually([&] { return !printer_.received().empty(); }));
  EXPECT_TRUE(eventually([&] {
    seen = supplies();
    return seen.levels == "-1,-1,-1,-1" && seen.reasons.find("media-empty") == std::string::npos;
  })) << seen.levels << " | " << seen.reasons;
  EXPECT_NE(seen.names.find("Black toner (level unknown)"), std::string::npos) << seen.names;
}

}  // namespace
