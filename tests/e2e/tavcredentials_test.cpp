// tavcredentials, the administrator's command for stored credentials, run as a program.
#include "common/credentials.h"
#include "common/option_file.h"
#include "support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string legacySettingsFile() { return std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"; }

ProgramResult tavcredentials(std::vector<std::string> args, const std::string &input = "");

// Site keys as init writes them, made once for this test program.
const std::string &settingsFile() {
  static ScratchDir dir;
  static const std::string path = [] {
    chmod(dir.path.c_str(), 0755);  // the filters' user passes through, as through /etc
    std::string file = dir.file("credentials.conf");
    ProgramResult r = tavcredentials({"--settings", file, "init"});
    if (r.status != 0) ADD_FAILURE() << r.err;
    return file;
  }();
  return path;
}

mode_t modeOf(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The tool with the settings of settingsFile() unless --settings says otherwise, and no option root
// of the machine.
ProgramResult tavcredentials(std::vector<std::string> args, const std::string &input) {
  bool ownSettings = std::find(args.begin(), args.end(), "--settings") != args.end();
  args.insert(args.begin(), "tavcredentials");
  ProgramRun run{builtProgram("tavcredentials"), args, input};
  run.env["TAVOLEN_CREDENTIALS"] = ownSettings ? "/nonexistent/credentials.conf" : settingsFile();
  run.env["TAVOLEN_OPTION_ROOT"] = "/nonexistent/options";
  return runProgram(run);
}

// A scratch tree the filters' user can pass through, as the option root and /etc are.
void openToFilters(const ScratchDir &dir) { chmod(dir.path.c_str(), 0755); }

// An option file as the administrator leaves it for the filters: root:lp, mode 0640.
void giveToFilters(const std::string &path, mode_t mode = 0640) {
  if (geteuid() == 0)
    if (group *lp = getgrnam("lp")) chown(path.c_str(), 0, lp->gr_gid);
  chmod(path.c_str(), mode);
}

std::string withoutNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(Tavcredentials, EncryptsValuesTheFiltersDecrypt) {
  CredentialSettings keys = readCredentialSettings(settingsFile());
  for (const std::string &value : std::vector<std::string>{"4711", "pass word&=;x", std::string(300, 'k')}) {
    ProgramResult aes = tavcredentials({"encrypt"}, value + "\n");
    ASSERT_EQ(aes.status, 0) << aes.err;
    EXPECT_EQ(decryptCredential(withoutNewline(aes.out), keys), value);
    ProgramResult des = tavcredentials({"encrypt-login"}, value + "\n");
    ASSERT_EQ(des.status, 0) << des.err;
    EXPECT_EQ(decryptLoginOption(withoutNewline(des.out), keys), value);
    // The secret never reaches standard error.
    EXPECT_EQ(aes.err.find(value), std::string::npos);
  }
}

TEST(Tavcredentials, DecryptsStoredValuesAndRejectsOthers) {
  CredentialSettings keys = readCredentialSettings(settingsFile());
  ProgramResult aes = tavcredentials({"decrypt", *encryptCredential("alice", keys)});
  EXPECT_EQ(aes.status, 0);
  EXPECT_EQ(aes.out, "alice\n");
  ProgramResult des = tavcredentials({"decrypt-login", *encryptLoginOption("bob", keys)});
  EXPECT_EQ(des.status, 0);
  EXPECT_EQ(des.out, "bob\n");
  // Not a whole number of cipher blocks: no key decrypts it (a whole block of noise would, once
  // in 256 random keys, end in valid padding).
  for (const std::string bad : {"ABC", "00112233445566778899AABBCCDDEE", "zz"}) {
    ProgramResult r = tavcredentials({"decrypt", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_NE(r.err.find("does not decrypt"), std::string::npos) << r.err;
  }
}

TEST(Tavcredentials, ChecksAPrinterOptionFile) {
  CredentialSettings keys = readCredentialSettings(settingsFile());
  std::string good = *encryptCredential("1234", keys);
  ScratchDir dir;
  openToFilters(dir);
  std::string clean = dir.write("clean.cfg", "# policy\nJAS_enabled=ON\n\nJAS_password=" + good +
                                                 "\nAccessCode=" + good + ";x\nfRCaHr=2.5\nA==b\n");
  giveToFilters(clean);
  // "A==b" is the key "A": unknown. Every other line reads as meant.
  ProgramResult r = tavcredentials({"check", clean});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, clean + ":7: unknown key \"A\"\n");

  std::string file = dir.write("office.cfg", "JAS_enabled=ON\nJasEnabled=ON\nno equals sign\nUserLoginPass=" +
                                                 good.substr(2) + "\nJAS_enabled=OFF\nCustomJobName=\n" +
                                                 "CustomBoxPassword=" + good + "\n");
  giveToFilters(file);
  r = tavcredentials({"check", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, file + ":2: unknown key \"JasEnabled\"\n" + file + ":3: malformed line: expected NAME=VALUE\n" +
                       file + ":4: UserLoginPass cannot be decrypted with the credential settings\n" + file +
                       ":5: JAS_enabled repeats line 1, which wins\n" + file +
                       ":6: CustomJobName has an empty value and reads as absent\n");

  std::string fine = dir.write("fine.cfg", "JAS_enabled=ON\nUserLoginName=" + good + "\n");
  giveToFilters(fine);
  r = tavcredentials({"check", fine});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, fine + ": OK\n");

  r = tavcredentials({"check", dir.file("absent.cfg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos);
}

TEST(Tavcredentials, ReportsUsageAndSettingsErrors) {
  ProgramResult help = tavcredentials({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: tavcredentials")) << help.out;
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"decrypt"}, {"encrypt", "secret"}, {"--bogus"}}) {
    ProgramResult r = tavcredentials(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
  }
  ScratchDir dir;
  std::string partial = dir.write("partial.conf", "AesPassphrase=x\n");
  ProgramResult r = tavcredentials({"--settings", partial, "encrypt"}, "1234\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lacks AesPassphrase and AesSalt"), std::string::npos) << r.err;
  r = tavcredentials({"encrypt"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no value"), std::string::npos) << r.err;
}


// The site's keys: the settings file as the filters need it, and only as they need it.
void expectSiteFile(const std::string &path) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
  EXPECT_EQ(info.st_mode & 07777, 0640u) << path;
  if (geteuid() == 0) {
    EXPECT_EQ(info.st_uid, 0u) << path;
    if (group *lp = getgrnam("lp")) {
      EXPECT_EQ(info.st_gid, lp->gr_gid) << path;
    }
  }
}

bool sameKeys(const CredentialSettings &a, const CredentialSettings &b) {
  return a.aesPassphrase == b.aesPassphrase && a.aesSalt == b.aesSalt && a.desKey == b.desKey && a.desIv == b.desIv;
}

TEST(Tavcredentials, InitWritesNewPrivateKeysAndKeepsExistingOnes) {
  ScratchDir dir;
  std::string conf = dir.file("etc/tavolen/credentials.conf");
  ProgramResult r = tavcredentials({"--settings", conf, "init"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(conf));
  EXPECT_EQ(modeOf(dir.file("etc/tavolen")), 0755u);  // the filters (group lp) pass through it
  CredentialSettings keys = readCredentialSettings(conf);
  ASSERT_TRUE(keys.aesPassphrase && keys.aesSalt && keys.desKey && keys.desIv) << readFile(conf);
  EXPECT_GE(keys.aesPassphrase->size(), 32u);
  CredentialSettings legacy = readCredentialSettings(legacySettingsFile());
  EXPECT_NE(keys.aesPassphrase, legacy.aesPassphrase);
  EXPECT_NE(keys.desKey, legacy.desKey);
  EXPECT_FALSE(sameKeys(keys, readCredentialSettings(settingsFile())));  // every init its own keys
  // The keys work: a value encrypted with them decrypts.
  ProgramResult code = tavcredentials({"--settings", conf, "encrypt"}, "4711\n");
  EXPECT_EQ(decryptCredential(withoutNewline(code.out), keys), "4711");

  // Existing keys decrypt stored values: init does not replace them unless forced.
  std::string before = readFile(conf);
  r = tavcredentials({"--settings", conf, "init"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(conf), before);
  r = tavcredentials({"--settings", conf, "init", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(conf), before);
  EXPECT_EQ(readFile(conf + ".bak.1"), before);
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(conf + ".bak.1"));

  // The legacy keys only when asked for by name, with a warning.
  r = tavcredentials({"--settings", conf, "init", "--force", "--legacy-keys"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sameKeys(readCredentialSettings(conf), legacy)) << readFile(conf);
  EXPECT_NE(r.err.find("WARNING: "), std::string::npos) << r.err;
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(conf));

  // A link in place of the file is replaced, never written through.
  std::string elsewhere = dir.write("elsewhere", "precious\n");
  std::string linked = dir.file("linked.conf");
  fs::create_symlink(elsewhere, linked);
  EXPECT_EQ(tavcredentials({"--settings", linked, "init"}).status, 1);
  ASSERT_EQ(tavcredentials({"--settings", linked, "init", "--force"}).status, 0);
  EXPECT_EQ(readFile(elsewhere), "precious\n");
  EXPECT_FALSE(fs::is_symlink(linked));

  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--settings", conf, "init", "--des"}, {"--settings", conf, "encrypt", "--force"},
           {"--settings", conf, "rekey", "--legacy-keys"}, {"--settings", conf, "init", "extra"}})
    EXPECT_EQ(tavcredentials(args).status, 2) << args[2] << " " << args[3];
}

// An option root with two users' files and keys from init.
struct RekeySite {
  ScratchDir dir;
  std::string conf = dir.file("credentials.conf");
  std::string root = dir.file("options");
  CredentialSettings keys;

  RekeySite() {
    openToFilters(dir);
    EXPECT_EQ(tavcredentials({"--settings", conf, "init"}).status, 0);
    keys = readCredentialSettings(conf);
  }
  std::string option(const std::string &name, const std::string &content) {
    std::string path = dir.write("options/" + name, content);
    giveToFilters(path);
    return path;
  }
  ProgramResult rekey(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--settings", conf, "--option-root", root, "rekey"};
    args.insert(args.end(), extra.begin(), extra.end());
    return tavcredentials(args);
  }
};

ino_t inodeOf(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(Tavcredentials, RekeyEncryptsEveryStoredValueAgainWithBackups) {
  RekeySite site;
  std::string code = *encryptCredential("4711", site.keys), secret = *encryptCredential("s3cret pw", site.keys),
              login = *encryptCredential("bob", site.keys);
  std::string office = site.option("alice/Office.cfg", "# alice\nPrivatePrint=1\nAccessCode=" + code +
                                                          ";7\nCustomJobName=Alice's jobs\nJAS_password=" + secret +
                                                          "\nUserLoginPass=\n");
  std::string copier = site.option("bob/Copier.cfg", "UserLoginName=;" + login + "\nTvIntLvValue=1");
  std::string plain = site.option("bob/Plain.cfg", "PrivatePrint=0\n");
  // A link out of the option root is left alone: root must not write where a user points it.
  std::string outside = site.dir.write("outside.cfg", "AccessCode=" + code + "\n");
  fs::create_symlink(outside, site.root + "/alice/Linked.cfg");
  std::string officeBefore = readFile(office), copierBefore = readFile(copier), settingsBefore = readFile(site.conf);
  ino_t officeInode = inodeOf(office);

  ProgramResult r = site.rekey();
  ASSERT_EQ(r.status, 0) << r.err;
  CredentialSettings fresh = readCredentialSettings(site.conf);
  EXPECT_NE(fresh.aesPassphrase, site.keys.aesPassphrase);
  EXPECT_NE(fresh.aesSalt, site.keys.aesSalt);
  // The DES values live in job options the tool cannot rewrite: their keys stay.
  EXPECT_EQ(fresh.desKey, site.keys.desKey);
  EXPECT_EQ(fresh.desIv, site.keys.desIv);
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(site.conf));

  // Every stored value decrypts to the same text with the new keys; every other byte is kept.
  std::string after = readFile(office);
  EXPECT_EQ(lookupOptionFile(office, "PrivatePrint"), "1");
  EXPECT_EQ(lookupOptionFile(office, "CustomJobName"), "Alice's jobs");
  std::string access = *lookupOptionFile(office, "AccessCode");
  ASSERT_TRUE(access.ends_with(";7")) << access;
  EXPECT_NE(access, code + ";7");
  EXPECT_EQ(decryptCredential(access.substr(0, access.size() - 2), fresh), "4711");
  EXPECT_EQ(decryptCredential(*lookupOptionFile(office, "JAS_password"), fresh), "s3cret pw");
  EXPECT_TRUE(after.starts_with("# alice\nPrivatePrint=1\nAccessCode=")) << after;
  EXPECT_TRUE(after.ends_with("\nUserLoginPass=\n")) << after;
  std::string copierAfter = readFile(copier);
  ASSERT_TRUE(copierAfter.starts_with("UserLoginName=;")) << copierAfter;
  EXPECT_TRUE(copierAfter.ends_with("\nTvIntLvValue=1")) << copierAfter;
  EXPECT_EQ(decryptCredential(*firstSemicolonPiece(*lookupOptionFile(copier, "UserLoginName")), fresh), "bob");
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(office));

  // Backups: the old files and the old keys, which still decrypt each other, numbered alike.
  EXPECT_EQ(readFile(office + ".bak.1"), officeBefore);
  EXPECT_EQ(readFile(copier + ".bak.1"), copierBefore);
  EXPECT_EQ(readFile(site.conf + ".bak.1"), settingsBefore);
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(office + ".bak.1"));
  EXPECT_NE(r.out.find(site.conf + ".bak.1"), std::string::npos) << r.out;
  // A file without stored values is not rewritten; the link and its target are untouched, and
  // the administrator is told that the values behind the link stay on the old keys.
  EXPECT_FALSE(fs::exists(plain + ".bak.1"));
  EXPECT_NE(r.err.find(site.root + "/alice/Linked.cfg is not a regular file"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(outside), "AccessCode=" + code + "\n");
  EXPECT_TRUE(fs::is_symlink(site.root + "/alice/Linked.cfg"));
  // Each file was replaced whole by a new one, not rewritten in place, and no temporary is left.
  EXPECT_NE(inodeOf(office), officeInode);
  EXPECT_TRUE(filesWithPrefix(site.root + "/alice", "Office.cfg.new").empty());

  // The checker agrees: everything decrypts with the new keys (the empty value is all it finds
  // besides the link, whose target still holds the old keys' value: the backup has them).
  fs::remove(site.root + "/alice/Linked.cfg");
  ProgramResult check = tavcredentials({"--settings", site.conf, "--option-root", site.root, "check"});
  EXPECT_EQ(check.out, office + ":6: UserLoginPass has an empty value and reads as absent\n" + copier + ": OK\n" +
                           plain + ": OK\n");
  giveToFilters(outside);
  ProgramResult outsideCheck = tavcredentials({"--settings", site.conf, "check", outside});
  EXPECT_EQ(outsideCheck.out, outside + ":1: AccessCode cannot be decrypted with the credential settings; it "
                                        "decrypts with the keys kept in " + site.conf + ".bak.1\n");

  // --des renews the DES key and IV too, and says what that means for login job options.
  r = site.rekey({"--des"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readCredentialSettings(site.conf).desKey, site.keys.desKey);
  EXPECT_NE(r.err.find("encrypt-login"), std::string::npos) << r.err;
  EXPECT_EQ(decryptCredential(*firstSemicolonPiece(*lookupOptionFile(office, "AccessCode")),
                              readCredentialSettings(site.conf)),
            "4711");
}

// A rekey killed at any of its renames (two option files, then the keys) leaves a state that
// check explains and that recover undoes: every value decrypts with the keys in place, no key
// file is gone, and rekey works again.
TEST(Tavcredentials, RekeyKilledAtAnyRenameIsRecoveredByOneCommand) {
  for (int rename = 1; rename <= 3; ++rename) {
    SCOPED_TRACE(rename);
    RekeySite site;
    const std::string alice = site.option("alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", site.keys) + "\n");
    const std::string bob = site.option("bob/Copier.cfg", "JAS_password=" + *encryptCredential("pw", site.keys) + "\n");
    const std::vector<std::string> where = {"--settings", site.conf, "--option-root", site.root};
    ProgramRun run{"/usr/bin/strace",
                   {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                    "inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(rename),
                    builtProgram("tavcredentials")}};
    run.args.insert(run.args.end(), where.begin(), where.end());
    run.args.push_back("rekey");
    ProgramResult killed = runProgram(run);
    EXPECT_TRUE(killed.status != 0 || killed.signal != 0) << killed.out;
    const bool interrupted = fs::exists(site.conf + ".new");
    if (rename < 3) {
      EXPECT_TRUE(interrupted);  // the keys are switched last
    }
    auto command = [&](const char *name) {
      std::vector<std::string> args = where;
      args.push_back(name);
      return tavcredentials(args);
    };
    if (interrupted) {
      ProgramResult check = command("check");
      EXPECT_EQ(check.status, 1);
      EXPECT_NE(check.out.find(site.conf + ": an interrupted rekey left its new keys in " + site.conf +
                               ".new"), std::string::npos) << check.out;
      EXPECT_NE(check.out.find("fix: tavcredentials recover"), std::string::npos) << check.out;
      // A switched file's values are traced to the keys that decrypt them.
      if (rename > 1) {
        EXPECT_NE(check.out.find("decrypts with the keys kept in " + site.conf + ".new"), std::string::npos)
            << check.out;
      }
      ProgramResult again = site.rekey({"--force"});
      EXPECT_EQ(again.status, 1);
      EXPECT_NE(again.err.find("run tavcredentials recover first"), std::string::npos) << again.err;
    }
    ProgramResult recovered = command("recover");
    ASSERT_EQ(recovered.status, 0) << recovered.err;
    EXPECT_FALSE(fs::exists(site.conf + ".new"));
    const CredentialSettings keys = readCredentialSettings(site.conf);
    EXPECT_EQ(decryptCredential(*lookupOptionFile(alice, "AccessCode"), keys), "4711");
    EXPECT_EQ(decryptCredential(*lookupOptionFile(bob, "JAS_password"), keys), "pw");
    ProgramResult check = command("check");
    EXPECT_EQ(check.status, 0) << check.out;
    // Recovered twice changes nothing; a rekey now goes through.
    EXPECT_EQ(command("recover").status, 0);
    ASSERT_EQ(site.rekey().status, 0);
    const CredentialSettings fresh = readCredentialSettings(site.conf);
    EXPECT_EQ(decryptCredential(*lookupOptionFile(alice, "AccessCode"), fresh), "4711");
    EXPECT_EQ(decryptCredential(*lookupOptionFile(bob, "JAS_password"), fresh), "pw");
  }
}

TEST(Tavcredentials, RekeyChangesNothingWhenAStoredValueDoesNotDecrypt) {
  RekeySite site;
  std::string good = site.option("alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", site.keys) + "\n");
  std::string bad = site.option("bob/Copier.cfg", "PrivatePrint=1\nCustomBoxPassword=00112233445566778899AABBCCDDEE\n");
  std::string goodBefore = readFile(good), badBefore = readFile(bad), settingsBefore = readFile(site.conf);

  ProgramResult r = site.rekey();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(bad + ":2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(site.conf), settingsBefore);
  EXPECT_EQ(readFile(good), goodBefore);
  EXPECT_TRUE(filesWithPrefix(site.dir.path, "credentials.conf.").empty());
  EXPECT_TRUE(filesWithPrefix(site.root + "/alice", "Office.cfg.").empty());

  // Forced, the value that never decrypted stays as it was and the others move to the new keys.
  r = site.rekey({"--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(bad), badBefore);
  EXPECT_EQ(decryptCredential(*lookupOptionFile(good, "AccessCode"), readCredentialSettings(site.conf)), "4711");
}

TEST(Tavcredentials, CheckWarnsAboutKeysAndSecretsOthersCanRead) {
  ScratchDir dir;
  openToFilters(dir);
  std::string root = dir.file("options");
  std::string conf = dir.file("credentials.conf");
  ASSERT_EQ(tavcredentials({"--settings", conf, "init"}).status, 0);
  CredentialSettings keys = readCredentialSettings(conf);
  std::string secrets = dir.write("options/alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", keys) + "\n");
  std::string harmless = dir.write("options/alice/Copier.cfg", "PrivatePrint=1\n");
  giveToFilters(secrets);
  giveToFilters(harmless, 0644);
  auto check = [&](const std::string &settings) {
    return tavcredentials({"--settings", settings, "--option-root", root, "check"});
  };

  // Site keys, private; a world-readable file without secrets is fine.
  ProgramResult r = check(conf);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, harmless + ": OK\n" + secrets + ": OK\n");

  struct Case {
    std::string name;
    std::string settings;
    mode_t settingsMode, secretsMode;
    std::vector<std::string> warnings;
  };
  std::string legacy = dir.write("legacy.conf", readFile(legacySettingsFile()));
  std::vector<Case> cases = {
      {"keys readable by others", conf, 0644, 0640, {conf + ": readable by others"}},
      {"keys writable by the group", conf, 0660, 0640, {conf + ": writable by others than its owner"}},
      {"secrets readable by others", conf, 0640, 0644,
       {secrets + ": holds stored credentials and is readable by others"}},
      {"legacy keys", legacy, 0640, 0640,
       {legacy + ": AesPassphrase and AesSalt are the legacy keys", legacy + ": DesKey and DesIv are the legacy keys"}},
  };
  for (const Case &c : cases) {
    chmod(c.settings.c_str(), c.settingsMode);
    chmod(secrets.c_str(), c.secretsMode);
    r = check(c.settings);
    EXPECT_EQ(r.status, 1) << c.name;
    for (const std::string &warning : c.warnings) EXPECT_NE(r.out.find(warning), std::string::npos) << c.name << "\n" << r.out;
    chmod(c.settings.c_str(), 0640);
  }
  // Named files are checked alone, with the same warnings.
  chmod(secrets.c_str(), 0644);
  r = tavcredentials({"--settings", conf, "check", secrets});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, secrets + ": holds stored credentials and is readable by others (chmod 0640)\n");
}

// The administrator's sequence that once lost the site keys: every forced change leaves the keys
// it replaces in a numbered backup that no later run overwrites, and the tool points at it.
TEST(Tavcredentials, ForcedKeyChangesKeepEveryReplacedKeyInItsOwnBackup) {
  RekeySite site;
  std::string office = site.option("alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", site.keys) + "\n");
  std::vector<std::string> keysSeen = {readFile(site.conf)};

  ASSERT_EQ(site.rekey().status, 0);  // the values move to the site's second keys
  keysSeen.push_back(readFile(site.conf));
  ProgramResult r = tavcredentials({"--settings", site.conf, "init", "--force", "--legacy-keys"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(site.conf + ".bak.2"), std::string::npos) << r.err;
  keysSeen.push_back(readFile(site.conf));
  // The legacy keys do not decrypt the values: rekey refuses and says where their keys are.
  r = site.rekey();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it decrypts with the keys kept in " + site.conf + ".bak.2"), std::string::npos) << r.err;
  r = site.rekey({"--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  keysSeen.push_back(readFile(site.conf));

  // One backup for each replaced set of keys, in order, none overwritten.
  for (size_t i = 0; i + 1 < keysSeen.size(); ++i) {
    std::string backup = site.conf + ".bak." + std::to_string(i + 1);
    EXPECT_EQ(readFile(backup), keysSeen[i]) << backup;
    ASSERT_NO_FATAL_FAILURE(expectSiteFile(backup));
  }
  EXPECT_FALSE(fs::exists(site.conf + ".bak.4"));
  // The keys of the stored value are not lost: check names the backup that holds them.
  r = tavcredentials({"--settings", site.conf, "--option-root", site.root, "check"});
  EXPECT_NE(r.out.find(office + ":1: AccessCode cannot be decrypted with the credential settings; it decrypts "
                                "with the keys kept in " + site.conf + ".bak.2"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(decryptCredential(*lookupOptionFile(office, "AccessCode"), readCredentialSettings(site.conf + ".bak.2")),
            "4711");
}

// Whether a file system lets root mark a folder append-only (files can be made in it, none
// renamed over or removed): the way to make a switch fail after every replacement is written.
bool appendOnly(const std::string &folder, bool on) {
  ProgramResult r = runProgram({"/usr/bin/chattr", {"chattr", on ? "+a" : "-a", folder}});
  return r.status == 0;
}

// A user who owns a folder under the option root can make one replacement fail; then nothing
// changes for anybody: not the keys, not the other users' files, and nothing is left behind.
TEST(Tavcredentials, RekeyIsAllOrNothingAcrossUsers) {
  struct Case {
    std::string name;
    std::string blocker;  // made in bob's folder before the run
    bool appendOnlyFolder;
  };
  const std::vector<Case> cases = {
      {"replacement name taken by a folder", "Copier.cfg.new/x", false},
      {"folder that refuses the switch", "", true},
  };
  for (const Case &c : cases) {
    RekeySite site;
    std::string alice = site.option("alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", site.keys) + "\n");
    std::string bob = site.option("bob/Copier.cfg", "JAS_password=" + *encryptCredential("pw", site.keys) + "\n");
    std::string aliceBefore = readFile(alice), bobBefore = readFile(bob), keysBefore = readFile(site.conf);
    if (!c.blocker.empty()) fs::create_directories(site.root + "/bob/" + c.blocker);
    if (c.appendOnlyFolder && !appendOnly(site.root + "/bob", true)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no append-only folders here\n";
      continue;
    }
    ProgramResult r = site.rekey();
    if (c.appendOnlyFolder) appendOnly(site.root + "/bob", false);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(site.root + "/bob/Copier.cfg"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(readFile(site.conf), keysBefore) << c.name;
    EXPECT_EQ(readFile(alice), aliceBefore) << c.name;
    EXPECT_EQ(readFile(bob), bobBefore) << c.name;
    EXPECT_TRUE(filesWithPrefix(site.dir.path, "credentials.conf.").empty()) << c.name;
    EXPECT_TRUE(filesWithPrefix(site.root + "/alice", "Office.cfg.").empty()) << c.name;
    // Every value still decrypts with the keys in place.
    ProgramResult check = tavcredentials({"--settings", site.conf, "--option-root", site.root, "check", alice, bob});
    EXPECT_EQ(check.out, alice + ": OK\n" + bob + ": OK\n") << c.name;

    // Once the obstacle is gone, the same run goes through.
    if (!c.blocker.empty()) fs::remove_all(site.root + "/bob/" + c.blocker.substr(0, c.blocker.find('/')));
    r = site.rekey();
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
    CredentialSettings fresh = readCredentialSettings(site.conf);
    EXPECT_EQ(decryptCredential(*lookupOptionFile(alice, "AccessCode"), fresh), "4711") << c.name;
    EXPECT_EQ(decryptCredential(*lookupOptionFile(bob, "JAS_password"), fresh), "pw") << c.name;
  }
}

// Whatever a user puts in place of an option file, check reports it and never waits on it or
// reads it without end; run over the option root and with the file named.
TEST(Tavcredentials, CheckReportsOddFilesWithoutWaitingOnThem) {
  struct Case {
    std::string name;
    std::function<void(const std::string &)> make;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"FIFO without a writer", [](const std::string &path) { mkfifo(path.c_str(), 0644); },
       "is a FIFO, which the filters refuse to read"},
      {"link to /dev/zero", [](const std::string &path) { fs::create_symlink("/dev/zero", path); },
       "security problem: it is a symbolic link, which is never followed (put the file itself there)"},
      {"link to another user's file",
       [](const std::string &path) { fs::create_symlink("../bob/Copier.cfg", path); },
       "security problem: it is a symbolic link, which is never followed (put the file itself there)"},
      {"another user's file",
       [](const std::string &path) {
         std::ofstream(path) << "PrivatePrint=1\n";
         ASSERT_EQ(chown(path.c_str(), getpwnam("nobody")->pw_uid, 0), 0);
       },
       "security problem: it belongs to nobody, not to root, alice or lp, so it is not used (fix: chown alice on it, "
       "or remove it)"},
      {"folder", [](const std::string &path) { fs::create_directory(path); }, "is a folder, which the filters refuse to read"},
  };
  for (const Case &c : cases) {
    RekeySite site;
    std::string good = site.option("alice/Office.cfg", "PrivatePrint=1\n");
    site.option("bob/Copier.cfg", "PrivatePrint=1\n");
    std::string odd = site.root + "/alice/Copier.cfg";
    c.make(odd);
    for (bool named : {false, true}) {
      std::vector<std::string> args = {"--settings", site.conf, "--option-root", site.root, "check"};
      if (named) args.push_back(odd);
      ProgramRun run{builtProgram("tavcredentials"), {"tavcredentials"}};
      run.args.insert(run.args.end(), args.begin(), args.end());
      run.timeoutSeconds = 20;
      ProgramResult r = runProgram(run);
      EXPECT_EQ(r.status, 1) << c.name << (named ? " named" : "") << "\n" << r.err;
      EXPECT_NE(r.out.find(odd + ": " + c.report), std::string::npos)
          << c.name << "\n" << r.out;
      if (!named) {
        EXPECT_NE(r.out.find(good + ": OK\n"), std::string::npos) << c.name << "\n" << r.out;
      }
    }
  }
}

// root:root 0600 is a fine file for root and a broken one for the filters, which run as lp:
// check says so, with a fix that works.
TEST(Tavcredentials, CheckReportsFilesTheFiltersUserCannotRead) {
  if (geteuid() != 0 || !getpwnam("lp") || !getgrnam("lp")) GTEST_SKIP() << "needs root and the user lp";
  struct Case {
    std::string name;
    // Spoils the site for lp; gives the path the report names.
    std::function<std::string(const RekeySite &site, const std::string &file)> spoil;
    std::string report;
  };
  auto rootOnly = [](const std::string &path) {
    chown(path.c_str(), 0, 0);
    chmod(path.c_str(), 0600);
    return path;
  };
  const std::vector<Case> cases = {
      {"file of root only", [&](const RekeySite &, const std::string &file) { return rootOnly(file); },
       "the filters' user lp cannot read it (owner root:root, mode 0600), so every job that needs it fails"},
      {"folder of its user only",
       [](const RekeySite &, const std::string &file) {
         std::string folder = fs::path(file).parent_path();
         chown(folder.c_str(), getpwnam("nobody") ? getpwnam("nobody")->pw_uid : 65534, 0);
         chmod(folder.c_str(), 0700);
         return file;
       },
       "the filters' user lp cannot enter the folder "},
      {"keys of root only", [&](const RekeySite &site, const std::string &) { return rootOnly(site.conf); },
       "the filters' user lp cannot read it (owner root:root, mode 0600), so the filters decrypt no stored value"},
  };
  for (const Case &c : cases) {
    RekeySite site;
    std::string file = site.option("alice/Office.cfg", "PrivatePrint=1\n");
    std::string reported = c.spoil(site, file);
    ProgramResult r = tavcredentials({"--settings", site.conf, "--option-root", site.root, "check"});
    EXPECT_EQ(r.status, 1) << c.name;
    size_t at = r.out.find(reported + ": " + c.report);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.out;
    // The fix, applied as given, makes the file one the filters read.
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    size_t fix = line.find("fix: ");
    ASSERT_NE(fix, std::string::npos) << line;
    ProgramResult applied = runProgram({"/bin/sh", {"sh", "-c", line.substr(fix + 5)}});
    ASSERT_EQ(applied.status, 0) << line << "\n" << applied.err;
    r = tavcredentials({"--settings", site.conf, "--option-root", site.root, "check"});
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out, file + ": OK\n") << c.name;
  }
}

}  // namespace
