// "cmake --install" into a staging root (DESTDIR) and the uninstall target that reads its
// manifest: everything installed is listed and removed, the site keys are made once and kept.
#include "common/credentials.h"
#include "support/run_program.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

ProgramResult cmake(const std::vector<std::string> &args, const std::string &destdir) {
  std::vector<std::string> all = {"cmake"};
  all.insert(all.end(), args.begin(), args.end());
  ProgramRun run{"/usr/bin/cmake", all};
  run.env["DESTDIR"] = destdir;
  run.timeoutSeconds = 300;
  return runProgram(run);
}

// Every file and link under root, as absolute paths with the root in front.
std::set<std::string> entriesUnder(const std::string &root) {
  std::set<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory() || it->is_symlink()) found.insert(it->path().string());
  return found;
}

TEST(CmakeInstall, UninstallRemovesEverythingTheManifestListsAndKeepsTheKeys) {
  ScratchDir dir;
  std::string stage = dir.file("root");
  ProgramResult r = cmake({"--install", TAV_BINARY_DIR}, stage);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // One prefix: the tool and the manual pages beside the filters, under /usr.
  for (const char *file : {"/usr/sbin/tavcredentials", "/usr/lib/cups/filter/tavfilter",
                           "/usr/share/cups/model/tavolen/tavc3520.ppd", "/usr/share/man/man8/tavcredentials.8.gz",
                           "/usr/share/doc/tavolen-printer-driver/copyright",
                           "/usr/share/doc/tavolen-printer-driver/README.md.gz"})
    EXPECT_TRUE(fs::exists(stage + file)) << file;
  EXPECT_FALSE(fs::exists(stage + "/usr/local"));
  // The site's own keys, made by the installed tool.
  std::string conf = stage + "/etc/tavolen/credentials.conf";
  struct stat info {};
  ASSERT_EQ(stat(conf.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  CredentialSettings keys = readCredentialSettings(conf);
  ASSERT_TRUE(keys.aesPassphrase && keys.desKey);
  EXPECT_NE(keys.aesPassphrase, readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf").aesPassphrase);

  // The manifest lists every file and link the install made, the keys aside.
  std::string manifestText = readFile(std::string(TAV_BINARY_DIR) + "/install_manifest.txt");
  std::set<std::string> manifest;
  for (size_t pos = 0, end; pos < manifestText.size(); pos = end + 1) {
    end = manifestText.find('\n', pos);
    if (end == std::string::npos) end = manifestText.size();
    if (end > pos) manifest.insert(stage + manifestText.substr(pos, end - pos));
  }
  std::set<std::string> installed = entriesUnder(stage);
  installed.erase(conf);
  EXPECT_EQ(manifest, installed);

  // A second install keeps the keys.
  std::string keysText = readFile(conf);
  r = cmake({"--install", TAV_BINARY_DIR}, stage);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(conf), keysText);

  r = cmake({"--build", TAV_BINARY_DIR, "--target", "uninstall"}, stage);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Only the keys remain, and the (empty) option root that no manifest lists.
  EXPECT_EQ(entriesUnder(stage), std::set<std::string>{conf});
  EXPECT_FALSE(fs::exists(stage + "/usr/share/cups/model/tavolen"));
  EXPECT_FALSE(fs::exists(stage + "/usr/share/doc/tavolen-printer-driver"));
  EXPECT_TRUE(fs::exists(stage + "/usr/share/man/man8"));  // shared directories stay
}

}  // namespace
