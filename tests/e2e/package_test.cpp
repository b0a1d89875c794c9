// The Debian package built with CPack: checked by lintian, installed and removed with dpkg on a
// private root with its own database (which cannot touch the machine's own files), and once on
// the machine's real root, printing through a private scheduler.
#include "common/credentials.h"
#include "support/pcl_reader.h"
#include "support/private_cupsd.h"
#include "support/loopback_port.h"
#include "support/run_program.h"
#include "support/started_program.h"

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kPackage[] = "tavolen-printer-driver";

// Builds the package from this build tree into dir; returns its path.
std::string buildPackage(const ScratchDir &dir) {
  ProgramResult r = runProgram({"/usr/bin/cpack",
                                {"cpack", "--config", std::string(TAV_BINARY_DIR) + "/CPackConfig.cmake", "-G",
                                 "DEB", "-B", dir.file("pkg")},
                                "", {}, {}, 300});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const auto &entry : fs::directory_iterator(dir.file("pkg")))
    if (entry.path().extension() == ".deb") return entry.path();
  ADD_FAILURE() << "no package built\n" << r.out;
  return "";
}

// An empty dpkg database under root.
void prepareRoot(const std::string &root) {
  for (const char *d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
    fs::create_directories(root + "/" + d);
  for (const char *f : {"var/lib/dpkg/status", "var/lib/dpkg/available"}) std::ofstream(root + "/" + f);
}

// Package runs see the machine (or the root given to dpkg) as installed: the tests' dead
// defaults for the scheduler, its server root and the driver's files are lifted, except where the
// run names its own.
std::vector<std::string> machineNames(const std::map<std::string, std::string> &env) {
  std::vector<std::string> names;
  for (const auto &[name, value] : machineIsolation())
    if (!env.count(name)) names.push_back(name);
  return names;
}

ProgramResult dpkg(const std::string &root, std::vector<std::string> args,
                   const std::map<std::string, std::string> &env = {}) {
  // Maintainer scripts run outside a chroot with DPKG_ROOT set; the machine's packages are not
  // in this database, hence the dependency override.
  std::vector<std::string> all = {"dpkg", "--root=" + root, "--force-script-chrootless", "--force-depends",
                                  "--log=/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  ProgramRun run{"/usr/bin/dpkg", all};
  run.env = env;
  run.unsetEnv = machineNames(env);
  run.timeoutSeconds = 300;
  return runProgram(run);
}

// Files the package ships, relative to the root.
std::vector<std::string> shippedFiles() {
  std::vector<std::string> files = {
      "usr/lib/cups/filter/tavfilter",
      "usr/sbin/tavcredentials",
      "usr/share/cups/model/tavolen/tavc3520.ppd",
      "usr/share/cups/model/tavolen/tavm4020.ppd",
      "usr/share/cups/model/tavolen/tavm3540.ppd",
      "usr/share/dbus-1/system.d/com.tavolen.filter.conf",
      "usr/share/man/man8/tavfilter.8.gz",
      "usr/share/man/man8/tavfilter_pcl.8.gz",
      "usr/share/man/man8/tavcredentials.8.gz",
      "usr/share/man/man5/tavolen-options.5.gz",
      "usr/share/man/man5/tavolen-credentials.conf.5.gz",
      "usr/share/doc/tavolen-printer-driver/copyright",
      "usr/share/doc/tavolen-printer-driver/changelog.gz",
      "usr/share/doc/tavolen-printer-driver/README.md.gz",
  };
  if (programBuilt("tavfilter_pcl")) files.push_back("usr/lib/cups/filter/tavfilter_pcl");
  if (programBuilt("tavolen-printer-app")) {
    files.push_back("usr/sbin/tavolen-printer-app");
    files.push_back("usr/share/man/man8/tavolen-printer-app.8.gz");
    files.push_back("lib/systemd/system/tavolen-printer-app.service");
  }
  return files;
}

// The site keys as the package must leave them: root:lp 0640, complete, not the legacy ones.
void expectPrivateSiteKeys(const std::string &conf) {
  struct stat settings {};
  ASSERT_EQ(stat(conf.c_str(), &settings), 0) << conf;
  EXPECT_EQ(settings.st_mode & 07777, 0640u);
  EXPECT_EQ(settings.st_uid, 0u);
  if (group *lp = getgrnam("lp")) {
    EXPECT_EQ(settings.st_gid, lp->gr_gid);
  }
  CredentialSettings keys = readCredentialSettings(conf);
  CredentialSettings legacy = readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  ASSERT_TRUE(keys.aesPassphrase && keys.aesSalt && keys.desKey && keys.desIv) << readFile(conf);
  EXPECT_NE(keys.aesPassphrase, legacy.aesPassphrase);
  EXPECT_NE(keys.aesSalt, legacy.aesSalt);
  EXPECT_NE(keys.desKey, legacy.desKey);
}

TEST(DebianPackage, InstallsAndRemovesCleanlyAndKeepsExistingCredentialSettings) {
  if (geteuid() != 0) GTEST_SKIP() << "dpkg needs root to set owners in the private root";
  ScratchDir dir;
  std::string deb = buildPackage(dir);
  ASSERT_FALSE(deb.empty());

  ProgramResult fields = runProgram({"/usr/bin/dpkg-deb", {"dpkg-deb", "-f", deb, "Package", "Depends"}});
  EXPECT_NE(fields.out.find("Package: tavolen-printer-driver"), std::string::npos) << fields.out;
  for (const char *dependency : {"cups", "cups-filters", "ghostscript", "libcups2", "libssl3", "libcurl4", "libdbus-1-3"})
    EXPECT_NE(fields.out.find(dependency), std::string::npos) << dependency << "\n" << fields.out;
  // No key material in the package: each site makes its own.
  ProgramResult contents = runProgram({"/usr/bin/dpkg-deb", {"dpkg-deb", "-c", deb}});
  EXPECT_EQ(contents.out.find("credentials.conf\n"), std::string::npos) << contents.out;
  EXPECT_EQ(contents.out.find("/usr/share/ppd"), std::string::npos) << contents.out;

  // A fresh machine: the package makes random keys, readable by group lp only.
  std::string fresh = dir.file("fresh");
  prepareRoot(fresh);
  ProgramResult r = dpkg(fresh, {"-i", deb});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string &file : shippedFiles()) EXPECT_TRUE(fs::is_regular_file(fresh + "/" + file)) << file;
  // One place for the PPDs, a real directory in the scheduler's model directory.
  std::string models = fresh + "/usr/share/cups/model/tavolen";
  EXPECT_FALSE(fs::is_symlink(models));
  EXPECT_FALSE(fs::exists(fresh + "/usr/share/ppd"));
  for (const char *program : {"usr/lib/cups/filter/tavfilter", "usr/sbin/tavcredentials"}) {
    struct stat info {};
    ASSERT_EQ(stat((fresh + "/" + program).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u) << program;
  }
  std::string conf = fresh + "/etc/tavolen/credentials.conf";
  ASSERT_NO_FATAL_FAILURE(expectPrivateSiteKeys(conf));
  std::string keys = readFile(conf);

  // A second machine gets other keys.
  std::string other = dir.file("other");
  prepareRoot(other);
  ASSERT_EQ(dpkg(other, {"-i", deb}).status, 0);
  EXPECT_NE(readFile(other + "/etc/tavolen/credentials.conf"), keys);
  // There the administrator rekeys: the keys are theirs now, and a purge keeps them and the
  // backup of the package's keys, saying so.
  std::string otherConf = other + "/etc/tavolen/credentials.conf";
  ProgramResult rekeyed = runProgram({other + "/usr/sbin/tavcredentials",
                                      {"tavcredentials", "--settings", otherConf, "--option-root",
                                       other + "/usr/share/tavolen", "rekey"}});
  ASSERT_EQ(rekeyed.status, 0) << rekeyed.err;
  std::string rekeyedKeys = readFile(otherConf);
  r = dpkg(other, {"-P", kPackage});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("keeping " + otherConf), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("can no longer be"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(otherConf), rekeyedKeys);
  EXPECT_TRUE(fs::exists(otherConf + ".bak.1"));
  EXPECT_FALSE(fs::exists(other + "/var/lib/tavolen"));

  // A machine whose option files hold values encrypted with the package's own keys: the purge,
  // which asks nobody, keeps those keys and says why.
  std::string holding = dir.file("holding");
  prepareRoot(holding);
  ASSERT_EQ(dpkg(holding, {"-i", deb}).status, 0);
  const std::string heldConf = holding + "/etc/tavolen/credentials.conf";
  const std::string heldKeys = readFile(heldConf);
  dir.write("holding/usr/share/tavolen/alice/Office.cfg",
            "PrivatePrint=1\nAccessCode=" + *encryptCredential("4711", readCredentialSettings(heldConf)) + "\n");
  r = dpkg(holding, {"-P", kPackage});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("keeping the site keys " + heldConf + ": printer option files"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("can no longer be"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(heldConf), heldKeys);

  // Reinstalling keeps the keys (postinst runs again).
  r = dpkg(fresh, {"-i", deb});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(conf), keys);

  // Removal names the queues that use the driver; the scheduler here is unreachable, so the
  // prerm says it could not stop them, and the removal goes on.
  std::string ppds = fresh + "/etc/cups/ppd";
  fs::create_directories(ppds);
  fs::copy_file(std::string(TAV_BINARY_DIR) + "/ppd/tavc3520.ppd", ppds + "/Office.ppd");
  dir.write("fresh/etc/cups/ppd/Other.ppd", "*PPD-Adobe: \"4.3\"\n*cupsFilter: \"application/vnd.cups-raster 0 rastertopclx\"\n");
  r = dpkg(fresh, {"-r", kPackage}, {{"CUPS_SERVER", "/nonexistent/cups.sock"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Office: could not be stopped"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Other"), std::string::npos) << r.err;
  for (const std::string &file : shippedFiles()) EXPECT_FALSE(fs::exists(fresh + "/" + file)) << file;
  EXPECT_FALSE(fs::exists(models));
  EXPECT_EQ(readFile(conf), keys);  // keys stay until a purge
  r = dpkg(fresh, {"-P", kPackage});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("can no longer be"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(conf));
  EXPECT_FALSE(fs::exists(fresh + "/etc/tavolen"));
  EXPECT_FALSE(fs::exists(fresh + "/var/lib/tavolen"));
  EXPECT_FALSE(fs::exists(fresh + "/usr/share/tavolen"));
  EXPECT_TRUE(fs::exists(ppds + "/Office.ppd"));  // the administrator's queues are not the package's

  // A machine whose administrator already set keys: install, remove and purge leave them alone.
  std::string configured = dir.file("configured");
  prepareRoot(configured);
  std::string own = dir.write("configured/etc/tavolen/credentials.conf", "AesPassphrase=site\nAesSalt=0102030405060708\n");
  chmod(own.c_str(), 0600);
  for (const std::vector<std::string> &step :
       std::vector<std::vector<std::string>>{{"-i", deb}, {"-r", kPackage}, {"-P", kPackage}}) {
    r = dpkg(configured, step);
    ASSERT_EQ(r.status, 0) << step[0] << "\n" << r.out << r.err;
    EXPECT_EQ(readFile(own), "AesPassphrase=site\nAesSalt=0102030405060708\n") << step[0];
    struct stat kept {};
    ASSERT_EQ(stat(own.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u) << step[0];
  }
}

TEST(DebianPackage, LintianFindsNoErrorsOrWarnings) {
#ifdef TAV_SANITIZED_BUILD
  GTEST_SKIP() << "the package of a sanitizer build is not one to ship";
#endif
  if (!fs::exists("/usr/bin/lintian")) FAIL() << "lintian is missing: scripts/install-deps.sh installs it";
  ScratchDir dir;
  std::string deb = buildPackage(dir);
  ASSERT_FALSE(deb.empty());
  ProgramRun run{"/usr/bin/lintian", {"lintian", "--fail-on", "error,warning", deb}};
  run.timeoutSeconds = 600;
  ProgramResult r = runProgram(run);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("W: "), std::string::npos) << r.out;
}

// Paths of the machine that the package owns or makes; any of them present means a copy of the
// driver that is not the test's.
const std::vector<std::string> kRealRootPaths = {
    "/usr/lib/cups/filter/tavfilter", "/usr/lib/cups/filter/tavfilter_pcl", "/usr/sbin/tavcredentials",
    "/usr/share/cups/model/tavolen", "/usr/share/ppd/tavolen", "/usr/share/dbus-1/system.d/com.tavolen.filter.conf",
    "/usr/share/doc/tavolen-printer-driver", "/usr/share/tavolen", "/etc/tavolen", "/var/lib/tavolen",
    "/lib/systemd/system/tavolen-printer-app.service", "/var/lib/tavolen-printer-app"};

std::string packageStatus() {
  ProgramResult r = runProgram({"/usr/bin/dpkg-query", {"dpkg-query", "-W", "-f=${db:Status-Abbrev}", kPackage}});
  return r.status == 0 ? r.out : "";
}

// Purges the package from the machine however far the test got, so the machine is as before.
struct RealRootRestore {
  ~RealRootRestore() {
    std::string status = packageStatus();
    if (!status.empty() && !status.starts_with("un"))
      runProgram({"/usr/bin/dpkg",
                  {"dpkg", "--purge", kPackage},
                  "",
                  {{"CUPS_SERVER", "/nonexistent/cups.sock"}, {"CUPS_SERVERROOT", "/nonexistent"}},
                  {},
                  300});
    // What the test made in the package's stead (the application's state, the administrator's
    // enabling), should a failed purge have left it.
    std::error_code ignored;
    fs::remove_all("/var/lib/tavolen-printer-app", ignored);
    fs::remove("/etc/systemd/system/multi-user.target.wants/tavolen-printer-app.service", ignored);
  }
};

// The scheduler's address, from the configuration the fixture wrote.
std::string schedulerAddress(const PrivateCupsd &cupsd) {
  std::string conf = readFile(cupsd.dir().file("conf/cupsd.conf"));
  size_t listen = conf.find("Listen ");
  return conf.substr(listen + 7, conf.find('\n', listen) - listen - 7);
}

TEST(RealRootPackage, InstallsPrintsOnEveryModelAndRemovesWithoutTrace) {
#ifdef TAV_SANITIZED_BUILD
  GTEST_SKIP() << "the package of a sanitizer build is not one to install";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "installing on the real root needs root";
  std::string status = packageStatus();
  if (!status.empty() && !status.starts_with("un"))
    GTEST_SKIP() << kPackage << " is installed outside the test (" << status << "); the machine is left alone";
  for (const std::string &path : kRealRootPaths)
    if (fs::exists(fs::symlink_status(path)))
      GTEST_SKIP() << path << " exists outside the package (cmake --install?); the machine is left alone";

  ScratchDir dir;
  std::string deb = buildPackage(dir);
  ASSERT_FALSE(deb.empty());
  // The scheduler starts before the package lands, with its filter and model directories then
  // pointed at what the package installed: the jobs run the installed programs and PPDs.
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.running()) << cupsd.errorLog();
  for (const char *filter : {"tavfilter", "tavfilter_pcl"}) {
    std::string link = cupsd.dir().file(std::string("serverbin/filter/") + filter);
    fs::remove(link);
    fs::create_symlink(std::string("/usr/lib/cups/filter/") + filter, link);
  }
  fs::remove(cupsd.dir().file("data/model/tavolen"));
  fs::create_symlink("/usr/share/cups/model/tavolen", cupsd.dir().file("data/model/tavolen"));
  // The maintainer scripts reach this scheduler only, never the machine's own.
  std::map<std::string, std::string> env = {{"CUPS_SERVER", schedulerAddress(cupsd)},
                                            {"CUPS_SERVERROOT", cupsd.dir().file("conf")},
                                            {"DEBIAN_FRONTEND", "noninteractive"}};

  RealRootRestore restore;
  ProgramResult r = runProgram({"/usr/bin/dpkg", {"dpkg", "-i", deb}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string &file : shippedFiles()) EXPECT_TRUE(fs::is_regular_file("/" + file)) << file;
  ASSERT_NO_FATAL_FAILURE(expectPrivateSiteKeys("/etc/tavolen/credentials.conf"));

  // The application's service unit is one systemd accepts: its program and manual page are
  // where it says.
  if (programBuilt("tavolen-printer-app") && fs::exists("/usr/bin/systemd-analyze")) {
    ProgramResult verify = runProgram(
        {"/usr/bin/systemd-analyze", {"systemd-analyze", "verify", "/lib/systemd/system/tavolen-printer-app.service"}});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.err, "");
  }

  // The installed tool encrypts with the site keys, and the filters read them.
  ProgramResult code = runProgram({"/usr/sbin/tavcredentials", {"tavcredentials", "encrypt"}, "4711\n", {}, machineNames({})});
  ASSERT_EQ(code.status, 0) << code.err;
  EXPECT_EQ(decryptCredential(code.out.substr(0, code.out.find('\n')),
                              readCredentialSettings("/etc/tavolen/credentials.conf")),
            "4711");

  // Every model by its short name, without the scheduler finding the PPDs twice.
  ProgramResult models = cupsd.client("lpinfo", {"-m"});
  ASSERT_EQ(models.status, 0) << models.err;
  EXPECT_EQ(cupsd.errorLog().find("loop detected"), std::string::npos) << cupsd.errorLog();
  const std::vector<std::pair<std::string, std::string>> queues = {
      {"Office", "tavc3520"}, {"Finisher", "tavm4020"}, {"Copier", "tavm3540"}};
  for (const auto &[queue, model] : queues) {
    if (model != "tavc3520" && !programBuilt("tavfilter_pcl")) continue;
    EXPECT_NE(models.out.find("tavolen/" + model + ".ppd "), std::string::npos) << models.out;
    ProgramResult added = cupsd.client("lpadmin", {"-p", queue, "-E", "-v", "file://" + cupsd.dir().file("out/" + queue + ".prn"),
                                                   "-m", "tavolen/" + model + ".ppd"});
    ASSERT_EQ(added.status, 0) << added.err;
    PrintedJob job = cupsd.print(queue, std::string(TAV_SOURCE_DIR) + "/samples/report.pdf", {});
    ASSERT_EQ(job.state, "completed") << queue << "\n" << cupsd.errorLog();
    EXPECT_NE(job.output.find("@PJL JOB NAME=\"Quarterly report\""), std::string::npos) << queue;
    if (model == "tavc3520")
      EXPECT_NE(job.output.find("%%EOF"), std::string::npos);
    else
      EXPECT_EQ(readPcl(job.output).pages.size(), 3u) << queue;
  }

  // Queues the administrator handles: one stopped before the removal for their own reason, one
  // they change while the driver is gone. Neither is the removal's to restart.
  const std::string adminReason = "Waiting for service engineer";
  for (const char *queue : {"Serviced", "Moved"}) {
    ProgramResult added = cupsd.client("lpadmin", {"-p", queue, "-E", "-v", "file:///dev/null", "-m", "tavolen/tavc3520.ppd"});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  ASSERT_EQ(cupsd.client("cupsdisable", {"-r", adminReason, "Serviced"}).status, 0);
  ASSERT_EQ(cupsd.client("cupsreject", {"Serviced"}).status, 0);
  // The administrator's queue, exactly as they left it (state, message and time of the change).
  auto servicedState = [&] { return cupsd.client("lpstat", {"-p", "Serviced", "-a", "Serviced"}).out; };
  const std::string serviced = servicedState();
  ASSERT_NE(serviced.find("disabled"), std::string::npos) << serviced;
  struct QueueState {
    bool stopped;
    std::string reason;
  };
  auto expectQueue = [&](const std::string &queue, const QueueState &want, const std::string &step) {
    ProgramResult state = cupsd.client("lpstat", {"-p", queue, "-a", queue});
    EXPECT_EQ(state.out.find("disabled") != std::string::npos, want.stopped) << queue << " " << step << "\n" << state.out;
    EXPECT_EQ(state.out.find("not accepting") != std::string::npos, want.stopped) << queue << " " << step << "\n" << state.out;
    if (!want.reason.empty()) {
      EXPECT_NE(state.out.find(want.reason), std::string::npos) << queue << " " << step << "\n" << state.out;
    }
  };
  const QueueState removed{true, "Tavolen printer driver removed"}, printing{false, ""};

  // The administrator enables the application's service; the package keeps that choice.
  const std::string unitLink = "/etc/systemd/system/multi-user.target.wants/tavolen-printer-app.service";
  const std::string unitMask = "/etc/systemd/system/tavolen-printer-app.service";
  bool services = programBuilt("tavolen-printer-app") && fs::exists("/usr/bin/systemctl");
  if (services) {
    ProgramResult enabled = runProgram({"/usr/bin/systemctl", {"systemctl", "enable", "tavolen-printer-app.service"}});
    ASSERT_EQ(enabled.status, 0) << enabled.out << enabled.err;
    ASSERT_TRUE(fs::is_symlink(unitLink));
  }
  // An upgrade (here to the same version) runs the scripts' upgrade path, which restarts only a
  // running application and must not fail where systemd is absent.
  r = runProgram({"/usr/bin/dpkg", {"dpkg", "-i", deb}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  if (services) {
    EXPECT_TRUE(fs::is_symlink(unitLink));
  }

  // Removal stops every queue of the driver that was printing, with the reason users see, and
  // leaves the administrator's stopped queue and its reason alone.
  r = runProgram({"/usr/bin/dpkg", {"dpkg", "-r", kPackage}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Office: stopped"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Serviced: already stopped by the administrator"), std::string::npos) << r.err;
  for (const auto &[queue, model] : queues)
    if (model == "tavc3520" || programBuilt("tavfilter_pcl")) expectQueue(queue, removed, "remove");
  expectQueue("Moved", removed, "remove");
  EXPECT_EQ(servicedState(), serviced);
  ProgramResult refused = cupsd.client("lp", {"-d", "Office", std::string(TAV_SOURCE_DIR) + "/samples/report.pdf"});
  EXPECT_NE(refused.status, 0);
  for (const std::string &file : shippedFiles()) EXPECT_FALSE(fs::exists("/" + file)) << file;
  // The service is gone with its program: masked, so the administrator's enabling cannot start
  // a missing program, and kept for a reinstall.
  if (services) {
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(unitMask, error), "/dev/null");
  }
  std::string keys = readFile("/etc/tavolen/credentials.conf");

  // While the driver is gone, the administrator gives one queue a reason of their own.
  ASSERT_EQ(cupsd.client("cupsdisable", {"-r", "Moved to another driver", "Moved"}).status, 0);

  r = runProgram({"/usr/bin/dpkg", {"dpkg", "-i", deb}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto &[queue, model] : queues)
    if (model == "tavc3520" || programBuilt("tavfilter_pcl")) expectQueue(queue, printing, "reinstall");
  EXPECT_EQ(servicedState(), serviced);
  expectQueue("Moved", {true, "Moved to another driver"}, "reinstall");
  EXPECT_NE(r.err.find("queue Moved was changed since the driver's removal"), std::string::npos) << r.err;
  EXPECT_EQ(readFile("/etc/tavolen/credentials.conf"), keys);
  if (services) {
    EXPECT_TRUE(fs::is_symlink(unitLink));
    EXPECT_FALSE(fs::exists(fs::symlink_status(unitMask)));
  }

  // The application's state, as a running service leaves it.
  fs::create_directories("/var/lib/tavolen-printer-app/spool");
  std::ofstream("/var/lib/tavolen-printer-app/tavolen-printer-app.state") << "Printer Office\n";

  // Purge: the queues stop again, and everything the package made is gone, said aloud where it
  // held something.
  r = runProgram({"/usr/bin/dpkg", {"dpkg", "--purge", kPackage}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("can no longer be"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("removing the printer application's state in /var/lib/tavolen-printer-app"), std::string::npos)
      << r.err;
  expectQueue("Office", removed, "purge");
  EXPECT_TRUE(packageStatus().empty() || packageStatus().starts_with("un")) << packageStatus();
  for (const std::string &path : kRealRootPaths) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  for (const std::string &path : {unitLink, unitMask}) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_TRUE(filesWithPrefix("/var/lib/systemd/deb-systemd-helper-enabled", "tavolen").empty());
  EXPECT_TRUE(filesWithPrefix("/var/lib/systemd/deb-systemd-helper-masked", "tavolen").empty());

  // Purge and reinstall: the queues that only the removal had stopped print again (the purge took
  // the package's list, not the removal's reason); the administrator's stay as they are.
  r = runProgram({"/usr/bin/dpkg", {"dpkg", "-i", deb}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const auto &[queue, model] : queues)
    if (model == "tavc3520" || programBuilt("tavfilter_pcl")) expectQueue(queue, printing, "reinstall after purge");
  EXPECT_EQ(servicedState(), serviced);
  expectQueue("Moved", {true, "Moved to another driver"}, "reinstall after purge");

  // A server started by hand as root, the README's way, is stopped by the removal: it would go
  // on against a removed program and state.
  if (programBuilt("tavolen-printer-app")) {
    ProgramRun server{"/usr/sbin/tavolen-printer-app",
                      {"tavolen-printer-app", "server", "-o", "server-port=" + std::to_string(freeLoopbackPort()),
                       "-o", "log-file=-"}};
    server.unsetEnv = machineNames({});
    StartedProgram started(server);
    const std::string pidFile = "/var/lib/tavolen-printer-app/tavolen-printer-app.pid";
    ASSERT_TRUE(eventually([&] { return readFile(pidFile) == std::to_string(started.pid()) + "\n"; }, 60));
    r = runProgram({"/usr/bin/dpkg", {"dpkg", "-r", kPackage}, "", env, machineNames(env), 300});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("stopping the printer application (process " + std::to_string(started.pid()) + ")"),
              std::string::npos) << r.err;
    StartedResult ended = started.wait(5);
    EXPECT_EQ(ended.signal, 0) << "it stopped on SIGTERM by itself\n" << ended.err;
    EXPECT_FALSE(fs::exists(pidFile));
  }
  r = runProgram({"/usr/bin/dpkg", {"dpkg", "--purge", kPackage}, "", env, machineNames(env), 300});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string &path : kRealRootPaths) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
}

}  // namespace
