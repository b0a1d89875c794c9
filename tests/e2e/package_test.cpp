// The Debian package built with CPack, installed and removed with dpkg. dpkg works on a private
// root with its own database, so the test cannot touch the machine's own files (CI runs as root).
#include "support/run_program.h"

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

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

ProgramResult dpkg(const std::string &root, std::vector<std::string> args) {
  // Maintainer scripts run outside a chroot with DPKG_ROOT set; the machine's packages are not
  // in this database, hence the dependency override.
  std::vector<std::string> all = {"dpkg", "--root=" + root, "--force-script-chrootless", "--force-depends",
                                  "--log=/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram({"/usr/bin/dpkg", all});
}

const std::vector<std::string> kShippedFiles = {
    "usr/lib/cups/filter/tavfilter",
    "usr/sbin/tavcredentials",
    "usr/share/ppd/tavolen/tavc3520.ppd",
    "usr/share/ppd/tavolen/tavm4020.ppd",
    "usr/share/ppd/tavolen/tavm3540.ppd",
    "usr/share/dbus-1/system.d/com.tavolen.filter.conf",
    "usr/share/man/man8/tavfilter.8",
    "usr/share/man/man8/tavfilter_pcl.8",
    "usr/share/man/man8/tavcredentials.8",
    "usr/share/man/man5/tavolen-options.5",
    "usr/share/man/man5/tavolen-credentials.conf.5",
};

TEST(DebianPackage, InstallsAndRemovesCleanlyAndKeepsExistingCredentialSettings) {
  ScratchDir dir;
  std::string deb = buildPackage(dir);
  ASSERT_FALSE(deb.empty());

  ProgramResult fields = runProgram({"/usr/bin/dpkg-deb", {"dpkg-deb", "-f", deb, "Package", "Depends"}});
  EXPECT_NE(fields.out.find("Package: tavolen-printer-driver"), std::string::npos) << fields.out;
  for (const char *dependency : {"cups", "cups-filters", "ghostscript", "libcups2", "libssl3", "libcurl4", "libdbus-1-3"})
    EXPECT_NE(fields.out.find(dependency), std::string::npos) << dependency << "\n" << fields.out;

  // A fresh machine: the package makes the credential settings, readable by group lp only.
  std::string fresh = dir.file("fresh");
  prepareRoot(fresh);
  ProgramResult r = dpkg(fresh, {"-i", deb});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> expected = kShippedFiles;
  if (fs::exists(builtProgram("tavfilter_pcl"))) expected.push_back("usr/lib/cups/filter/tavfilter_pcl");
  for (const std::string &file : expected) EXPECT_TRUE(fs::is_regular_file(fresh + "/" + file)) << file;
  // lpadmin -m tavolen/MODEL.ppd: the scheduler's model directory links to the PPDs.
  std::string models = fresh + "/usr/share/cups/model/tavolen";
  ASSERT_TRUE(fs::is_symlink(models));
  EXPECT_EQ(fs::read_symlink(models), "/usr/share/ppd/tavolen");
  struct stat filter {};
  ASSERT_EQ(stat((fresh + "/usr/lib/cups/filter/tavfilter").c_str(), &filter), 0);
  EXPECT_EQ(filter.st_mode & 07777, 0755u);
  std::string conf = fresh + "/etc/tavolen/credentials.conf";
  struct stat settings {};
  ASSERT_EQ(stat(conf.c_str(), &settings), 0);
  EXPECT_EQ(settings.st_mode & 07777, 0640u);
  if (group *lp = getgrnam("lp")) {
    EXPECT_EQ(settings.st_gid, lp->gr_gid);
  }
  EXPECT_EQ(readFile(conf), readFile(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"));

  r = dpkg(fresh, {"-r", "tavolen-printer-driver"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string &file : expected) EXPECT_FALSE(fs::exists(fresh + "/" + file)) << file;
  EXPECT_FALSE(fs::is_symlink(models));
  EXPECT_TRUE(fs::exists(conf));  // settings stay until a purge
  r = dpkg(fresh, {"-P", "tavolen-printer-driver"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(conf));

  // A machine whose administrator already set keys: install, remove and purge leave them alone.
  std::string configured = dir.file("configured");
  prepareRoot(configured);
  std::string own = dir.write("configured/etc/tavolen/credentials.conf", "AesPassphrase=site\nAesSalt=0102030405060708\n");
  chmod(own.c_str(), 0600);
  for (const std::vector<std::string> &step :
       std::vector<std::vector<std::string>>{{"-i", deb}, {"-r", "tavolen-printer-driver"}, {"-P", "tavolen-printer-driver"}}) {
    r = dpkg(configured, step);
    ASSERT_EQ(r.status, 0) << step[0] << "\n" << r.out << r.err;
    EXPECT_EQ(readFile(own), "AesPassphrase=site\nAesSalt=0102030405060708\n") << step[0];
    struct stat kept {};
    ASSERT_EQ(stat(own.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600u) << step[0];
  }
}

}  // namespace
