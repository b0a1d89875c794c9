// tavolen-printer-app on a shared machine: the server started as root (serving as lp), attacked
// by an ordinary local user over loopback and the local socket; administration stays with root
// and the admin group, a user's secrets with that user, and the happy paths still work.
#include "support/loopback_port.h"
#include "support/printer_app.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cups/raster.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Named per test process: ctest runs these tests side by side, and one process's clean-up must
// not delete the accounts another is using.
const std::string kAttackerName = "tavsec" + std::to_string(getpid()) + "u";
const std::string kOwnerName = "tavsec" + std::to_string(getpid()) + "a";
const std::string kAdminGroupName = "tavsec" + std::to_string(getpid()) + "g";
const char *const kAttacker = kAttackerName.c_str();
const char *const kOwner = kOwnerName.c_str();  // in the admin group below, with an option file
const char *const kAdminGroup = kAdminGroupName.c_str();

int system(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs program as user (real uid and groups), as a local user would.
ProgramResult runAs(const std::string &user, ProgramRun run) {
  const passwd *account = getpwnam(user.c_str());
  std::vector<std::string> args = {"setpriv", "--reuid=" + std::to_string(account->pw_uid),
                                   "--regid=" + std::to_string(account->pw_gid), "--init-groups", "--", run.path};
  args.insert(args.end(), run.args.begin() + 1, run.args.end());
  run.path = "/usr/bin/setpriv";
  run.args = args;
  run.env["HOME"] = "/tmp";
  return runProgram(run);
}

std::string ippRequest(const std::string &operation, const std::string &lines) {
  return "{\n OPERATION " + operation +
         "\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
         " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n" +
         lines + "}\n";
}

// What a local user gets back from ipptool at uri (-t: pass or fail; -v: the attributes).
ProgramResult ipptoolAs(const std::string &user, const std::string &uri, const std::string &file,
                        const std::map<std::string, std::string> &vars = {}) {
  ProgramRun run{"/usr/bin/ipptool", {"ipptool", "-tv"}};
  for (const auto &[name, value] : vars) {
    run.args.push_back("-d");
    run.args.push_back(name + "=" + value);
  }
  run.args.push_back(uri);
  run.args.push_back(file);
  run.timeoutSeconds = 120;
  return runAs(user, run);
}

std::string httpStatus(const std::string &user, const std::string &url) {
  ProgramRun run{"/usr/bin/curl", {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30", url}};
  return runAs(user, run).out;
}

// The colour model's raster job that once kept a core busy for minutes: a PWG page of
// 2480 x 50,000,000 pixels of which only a few rows are sent.
std::string tallPwgPage() {
  std::string stream;
  auto append = [](void *context, unsigned char *bytes, size_t length) -> ssize_t {
    static_cast<std::string *>(context)->append(reinterpret_cast<char *>(bytes), length);
    return static_cast<ssize_t>(length);
  };
  cups_raster_t *raster = cupsRasterOpenIO(append, &stream, CUPS_RASTER_WRITE_PWG);
  cups_page_header2_t h;
  cupsRasterInitPWGHeader(&h, pwgMediaForPWG("iso_a4_210x297mm"), "srgb_8", 300, 300, "one-sided", "normal");
  h.cupsHeight = 50000000;
  std::vector<uint8_t> row(h.cupsBytesPerLine, 0xff);
  cupsRasterWriteHeader2(raster, &h);
  for (int y = 0; y < 2000; ++y) cupsRasterWritePixels(raster, row.data(), static_cast<unsigned>(row.size()));
  cupsRasterClose(raster);
  return stream;
}

class PrinterAppSecurity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (getuid() != 0) return;
    system(std::string("groupadd -f ") + kAdminGroup);
    if (!getpwnam(kAttacker)) system(std::string("useradd -M -N -s /usr/sbin/nologin ") + kAttacker);
    if (!getpwnam(kOwner)) system(std::string("useradd -M -N -s /usr/sbin/nologin -G ") + kAdminGroup + " " + kOwner);
  }
  static void TearDownTestSuite() {
    if (getuid() != 0) return;
    system(std::string("userdel ") + kAttacker);
    system(std::string("userdel ") + kOwner);
    system(std::string("groupdel ") + kAdminGroup);
  }
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    if (getuid() != 0 || !getpwnam(kAttacker) || !getpwnam(kOwner)) GTEST_SKIP() << "needs root and useradd";
    chmod(options.path.c_str(), 0755);
    // The owner's secrets for the colour printer: a box and a login.
    options.write(std::string(kOwner) + "/Colour.cfg",
                  "PJLHashing=1\nCustomBox=Team\nUserLogin=True\nPJLhash_UserLoginPass=OWNERSECRET\n");
    fs::permissions(options.file(kOwner), fs::perms(0755));
    app = std::make_unique<PrinterApp>(std::map<std::string, std::string>{{"TAVOLEN_OPTION_ROOT", options.path}},
                                       std::vector<std::string>{"-o", std::string("admin-group=") + kAdminGroup});
    ASSERT_TRUE(app->running());
    // Happy path: root adds printers through the local socket.
    ASSERT_TRUE(app->addPrinter("Colour", "tavc3520"));
    ASSERT_TRUE(app->addPrinter("Office", "tavm3540"));
    page = inputs.write("page.ps", "%!PS\n72 72 moveto /Helvetica findfont 12 scalefont setfont (x) show showpage\n");
    chmod(inputs.path.c_str(), 0755);
    chmod(page.c_str(), 0644);
  }
  std::string tcpUri(const std::string &printer) const {
    return "ipp://127.0.0.1:" + std::to_string(app->port()) + "/ipp/print/" + printer;
  }
  std::string request(const std::string &name, const std::string &text) const {
    std::string path = inputs.write(name, text);
    chmod(path.c_str(), 0644);
    return path;
  }

  ScratchDir options, inputs;
  std::unique_ptr<PrinterApp> app;
  std::string page;
};

TEST_F(PrinterAppSecurity, AnOrdinaryUserCannotAdministerTheApplication) {
  // The command line against the loopback port: refused, and no printer appears.
  int listener = freeLoopbackPort();
  ProgramRun add{builtProgram("tavolen-printer-app"),
                 {"tavolen-printer-app", "add", "-u", "ipp://127.0.0.1:" + std::to_string(app->port()) + "/ipp/system",
                  "-d", "evil", "-m", "tavc3520", "-v", "socket://127.0.0.1:" + std::to_string(listener)}};
  add.timeoutSeconds = 60;
  EXPECT_NE(runAs(kAttacker, add).status, 0);
  EXPECT_EQ(app->command({"printers"}).out.find("evil"), std::string::npos);

  // Another printer's defaults, Enable/Disable-Printer: refused over loopback.
  std::string set = request("set.test", ippRequest("Set-Printer-Attributes",
                                                   " GROUP printer-attributes-tag\n"
                                                   " ATTR text tavolen-watermark-text-default \"pwned\"\n"
                                                   " STATUS successful-ok\n"));
  std::string disable = request("disable.test", ippRequest("Disable-Printer", " STATUS successful-ok\n"));
  for (const std::string &file : {set, disable}) {
    SCOPED_TRACE(file);
    EXPECT_NE(ipptoolAs(kAttacker, tcpUri("Colour"), file).status, 0);
  }
  std::string attributes = app->ipptool("Colour", ippRequest("Get-Printer-Attributes", " STATUS successful-ok\n")).out;
  EXPECT_EQ(attributes.find("pwned"), std::string::npos);
  EXPECT_NE(attributes.find("printer-is-accepting-jobs (boolean) = true"), std::string::npos);

  // The web configuration pages ask for credentials; the add page no longer ends the server.
  std::string base = "http://127.0.0.1:" + std::to_string(app->port());
  for (const char *path : {"/config", "/addprinter"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(httpStatus(kAttacker, base + path), "401");
  }
  EXPECT_TRUE(app->answering()) << app->deathReport();

  // The local socket: out of an ordinary user's reach (its directory), so nothing PAPPL grants
  // there reaches them.
  struct stat info;
  ASSERT_EQ(stat(app->dir().path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0710u);
  EXPECT_EQ(info.st_gid, getgrnam(kAdminGroup)->gr_gid);
  EXPECT_TRUE(fs::exists(app->socketPath()));
  EXPECT_NE(ipptoolAs(kAttacker, app->socketUri("Colour"), set).status, 0);
  EXPECT_EQ(app->ipptool("Colour", ippRequest("Get-Printer-Attributes", " STATUS successful-ok\n")).out.find("pwned"),
            std::string::npos);
}

TEST_F(PrinterAppSecurity, AnotherUsersSecretsNeedThatUserVerified) {
  std::string print = request("print.test", ippRequest("Print-Job",
                                                       " ATTR name requesting-user-name \"$name\"\n"
                                                       " ATTR name job-name \"report\"\n"
                                                       " ATTR mimeMediaType document-format application/postscript\n"
                                                       " FILE \"$file\"\n STATUS successful-ok\n EXPECT job-id\n"));
  // The attacker names the owner over loopback: the job is refused, nothing reaches the printer.
  ProgramResult claimed = ipptoolAs(kAttacker, tcpUri("Colour"), print, {{"name", kOwner}, {"file", page}});
  ASSERT_EQ(claimed.status, 0) << claimed.out << claimed.err;
  ASSERT_TRUE(eventually([&] { return app->log().find("personal settings") != std::string::npos; }, 60))
      << app->deathReport();
  EXPECT_EQ(app->output("Colour").find("OWNERSECRET"), std::string::npos);
  EXPECT_EQ(app->output("Colour"), "");

  // A user without an option file prints as before, with the printer's defaults.
  ProgramResult plain = ipptoolAs(kAttacker, tcpUri("Colour"), print, {{"name", kAttacker}, {"file", page}});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_TRUE(eventually([&] { return app->output("Colour").find("%%EOF") != std::string::npos; }, 120))
      << app->deathReport();
  EXPECT_EQ(app->output("Colour").find("OWNERSECRET"), std::string::npos);
  app->clearOutput("Colour");

  // Happy path: the owner, through the local socket, gets the login applied.
  ProgramResult own = ipptoolAs(kOwner, app->socketUri("Colour"), print, {{"name", kOwner}, {"file", page}});
  ASSERT_EQ(own.status, 0) << own.out << own.err;
  ASSERT_TRUE(eventually([&] { return app->output("Colour").find("%%EOF") != std::string::npos; }, 120))
      << app->deathReport();
  EXPECT_NE(app->output("Colour").find("@PJL SET TLOGINPWD=\"OWNERSECRET\""), std::string::npos);
}

// A user who links their own option file to another user's gets neither that user's secrets
// nor a print: both the PostScript and the raster path refuse the link.
TEST_F(PrinterAppSecurity, AnOptionFileLinkedToAnotherUsersIsNotFollowed) {
  fs::create_directories(options.file(kAttacker));
  fs::permissions(options.file(kAttacker), fs::perms(0755));
  const std::pair<const char *, std::pair<std::string, const char *>> jobs[] = {
      {"Colour", {page, "application/postscript"}}, {"Office", {app->greyBlockJpeg(), "image/jpeg"}}};
  for (const auto &[printer, input] : jobs) {
    SCOPED_TRACE(printer);
    const std::string link = options.file(std::string(kAttacker) + "/" + printer + ".cfg");
    fs::create_symlink(std::string("../") + kOwner + "/Colour.cfg", link);
    PrinterApp::Job job = app->print(printer, input.first, input.second, {}, kAttacker);
    EXPECT_NE(job.state, "completed") << job.message;
    EXPECT_EQ(app->output(printer), "");
    EXPECT_NE(app->log().find("Unable to read printer option file " + link + ": it is a symbolic link"),
              std::string::npos) << app->log();
  }
}

TEST_F(PrinterAppSecurity, ControlBytesInNamesNeverReachTheDevice) {
  std::string print = request("inject.test", ippRequest("Print-Job",
                                                        " ATTR name requesting-user-name \"$name\"\n"
                                                        " ATTR name job-name \"$title\"\n"
                                                        " ATTR mimeMediaType document-format application/postscript\n"
                                                        " FILE \"$file\"\n STATUS successful-ok\n EXPECT job-id\n"));
  const std::string title = "T\n%%EndComments\n(INJ) print\x1b%-12345X@PJL SET INJ=1";
  ProgramResult sent = ipptoolAs(kAttacker, tcpUri("Colour"), print, {{"name", kAttacker}, {"title", title}, {"file", page}});
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  ASSERT_TRUE(eventually([&] { return app->output("Colour").find("%%EOF") != std::string::npos; }, 120))
      << app->deathReport();
  std::string out = app->output("Colour");
  EXPECT_EQ(out.find("\n@PJL SET INJ"), std::string::npos);
  EXPECT_EQ(out.find("\x1b%-12345X@PJL SET INJ"), std::string::npos);
  EXPECT_EQ(out.find("\n(INJ) print"), std::string::npos);
  // The filter's own header is whole: the name, cleaned, and the user.
  EXPECT_NE(out.find("@PJL SET JOBNAME=\"T%%EndComments(INJ) print%-12345X@PJL SET INJ=1\""), std::string::npos) << out.substr(0, 2000);
}

TEST_F(PrinterAppSecurity, AnotherUsersJobsCanBeNeitherCancelledNorListed) {
  std::string hold = request("hold.test", ippRequest("Print-Job",
                                                     " ATTR name requesting-user-name \"victim\"\n"
                                                     " ATTR name job-name \"Salary review\"\n"
                                                     " ATTR mimeMediaType document-format application/postscript\n"
                                                     " GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n"
                                                     " FILE \"$file\"\n STATUS successful-ok\n EXPECT job-id\n"));
  ProgramResult held = ipptoolAs(kAttacker, tcpUri("Colour"), hold, {{"file", page}});
  ASSERT_EQ(held.status, 0) << held.out << held.err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(held.out, id, std::regex(R"(job-id \(integer\) = (\d+))")));
  std::string cancel = request("cancel.test", ippRequest("Cancel-Job",
                                                         " ATTR integer job-id $id\n"
                                                         " ATTR name requesting-user-name \"$name\"\n"
                                                         " STATUS successful-ok\n"));
  std::string list = request("list.test", ippRequest("Get-Jobs",
                                                     " ATTR name requesting-user-name \"$name\"\n"
                                                     " ATTR keyword which-jobs all\n"
                                                     " ATTR keyword requested-attributes job-name,job-originating-user-name\n"
                                                     " STATUS successful-ok\n"));
  EXPECT_NE(ipptoolAs(kAttacker, tcpUri("Colour"), cancel, {{"id", id[1]}, {"name", kAttacker}}).status, 0);
  ProgramResult listed = ipptoolAs(kAttacker, tcpUri("Colour"), list, {{"name", kAttacker}});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(listed.out.find("Salary review"), std::string::npos);
  // The administrator sees it; its owner (by the name it was submitted under) cancels it.
  ProgramResult all = app->ipptool("Colour", readFile(list), {{"name", "root"}});
  EXPECT_NE(all.out.find("Salary review"), std::string::npos) << all.out << all.err;
  EXPECT_EQ(ipptoolAs(kAttacker, tcpUri("Colour"), cancel, {{"id", id[1]}, {"name", "victim"}}).status, 0);
}

TEST_F(PrinterAppSecurity, ATallPageIsRefusedAndTheServerStopsOnSigterm) {
  std::string pwg = inputs.write("tall.pwg", tallPwgPage());
  chmod(pwg.c_str(), 0644);
  std::string print = request("tall.test", ippRequest("Print-Job",
                                                      " ATTR name requesting-user-name \"$name\"\n"
                                                      " ATTR mimeMediaType document-format image/pwg-raster\n"
                                                      " FILE \"$file\"\n STATUS successful-ok\n EXPECT job-id\n"));
  ProgramResult sent = ipptoolAs(kAttacker, tcpUri("Colour"), print, {{"name", kAttacker}, {"file", pwg}});
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  std::string jobs = request("jobs.test", ippRequest("Get-Jobs",
                                                     " ATTR keyword which-jobs completed\n"
                                                     " ATTR keyword requested-attributes job-state,job-state-message\n"
                                                     " STATUS successful-ok\n"));
  EXPECT_TRUE(eventually([&] { return app->ipptool("Colour", readFile(jobs)).out.find("aborted") != std::string::npos; }, 60))
      << app->ipptool("Colour", readFile(jobs)).out << app->deathReport();
  EXPECT_NE(app->log().find("too large"), std::string::npos);
  EXPECT_EQ(app->output("Colour"), "");
  // SIGTERM ends the server within seconds.
  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(eventually([&] { return !app->answering(); }, 10));
}

TEST(PrinterAppCommandLine, NoStateNoServerLeftBehindAndOneSocketPerInstance) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  ScratchDir scratch;
  chmod(scratch.path.c_str(), 0755);
  std::string state = scratch.file("state");
  std::map<std::string, std::string> env = {{"SNAP_COMMON", state}, {"TMPDIR", scratch.path}};
  // --help makes no state directory.
  ProgramRun help{builtProgram("tavolen-printer-app"), {"tavolen-printer-app", "--help"}, "", env};
  runProgram(help);
  EXPECT_FALSE(fs::exists(state));
  // A command without a server fails and leaves no server behind (one PAPPL starts on its own
  // would run as lp with this state directory).
  fs::create_directories(state);
  if (const passwd *lp = getpwnam("lp")) chown(state.c_str(), lp->pw_uid, lp->pw_gid);
  ProgramRun printers{builtProgram("tavolen-printer-app"), {"tavolen-printer-app", "printers"}, "", env};
  printers.timeoutSeconds = 60;
  EXPECT_NE(runProgram(printers).status, 0);
  std::vector<pid_t> leftBehind;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (!fs::exists(entry.path() / "environ", error)) continue;
    std::string environ = readFile((entry.path() / "environ").string());
    if (environ.find("SNAP_COMMON=" + state + '\0') != std::string::npos)
      leftBehind.push_back(std::atoi(entry.path().filename().c_str()));
  }
  EXPECT_TRUE(leftBehind.empty());
  for (pid_t pid : leftBehind) ::kill(pid, SIGTERM);

  // Two instances whose $TMPDIR is the same: each socket in its own state directory, each
  // command reaches its own server.
  ScratchDir shared;
  chmod(shared.path.c_str(), 01777);
  PrinterApp first({{"TMPDIR", shared.path}}), second({{"TMPDIR", shared.path}});
  ASSERT_TRUE(first.running() && second.running());
  ASSERT_TRUE(first.addPrinter("First", "tavm4020"));
  ASSERT_TRUE(second.addPrinter("Second", "tavm4020"));
  EXPECT_TRUE(fs::exists(first.socketPath()));
  EXPECT_TRUE(fs::exists(second.socketPath()));
  EXPECT_EQ(first.command({"printers"}).out, "First\n");
  EXPECT_EQ(second.command({"printers"}).out, "Second\n");
}

}  // namespace
