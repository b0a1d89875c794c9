// tavcredentials, the administrator's command for stored credentials, run as a program.
#include "common/credentials.h"
#include "common/option_file.h"
#include "support/run_program.h"

#include <algorithm>
#include <filesystem>
#include <grp.h>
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
  for (const std::string bad : {"ABC", "00112233445566778899AABBCCDDEEFF", "zz"}) {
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
  std::string clean = dir.write("clean.cfg", "# policy\nJAS_enabled=ON\n\nJAS_password=" + good +
                                                 "\nAccessCode=" + good + ";x\nfRCaHr=2.5\nA==b\n");
  chmod(clean.c_str(), 0640);
  // "A==b" is the key "A": unknown. Every other line reads as meant.
  ProgramResult r = tavcredentials({"check", clean});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, clean + ":7: unknown key \"A\"\n");

  std::string file = dir.write("office.cfg", "JAS_enabled=ON\nJasEnabled=ON\nno equals sign\nUserLoginPass=" +
                                                 good.substr(2) + "\nJAS_enabled=OFF\nCustomJobName=\n" +
                                                 "CustomBoxPassword=" + good + "\n");
  chmod(file.c_str(), 0640);
  r = tavcredentials({"check", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, file + ":2: unknown key \"JasEnabled\"\n" + file + ":3: malformed line: expected NAME=VALUE\n" +
                       file + ":4: UserLoginPass cannot be decrypted with the credential settings\n" + file +
                       ":5: JAS_enabled repeats line 1, which wins\n" + file +
                       ":6: CustomJobName has an empty value and reads as absent\n");

  std::string fine = dir.write("fine.cfg", "JAS_enabled=ON\nUserLoginName=" + good + "\n");
  chmod(fine.c_str(), 0640);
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
  EXPECT_EQ(readFile(conf + ".bak"), before);
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(conf + ".bak"));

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
    EXPECT_EQ(tavcredentials({"--settings", conf, "init"}).status, 0);
    keys = readCredentialSettings(conf);
  }
  std::string option(const std::string &name, const std::string &content) {
    std::string path = dir.write("options/" + name, content);
    chmod(path.c_str(), 0640);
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

  // Backups: the old files and the old keys, which still decrypt each other.
  EXPECT_EQ(readFile(office + ".bak"), officeBefore);
  EXPECT_EQ(readFile(copier + ".bak"), copierBefore);
  EXPECT_EQ(readFile(site.conf + ".bak"), settingsBefore);
  ASSERT_NO_FATAL_FAILURE(expectSiteFile(office + ".bak"));
  // A file without stored values is not rewritten; the link and its target are untouched.
  EXPECT_FALSE(fs::exists(plain + ".bak"));
  EXPECT_EQ(readFile(outside), "AccessCode=" + code + "\n");
  EXPECT_TRUE(fs::is_symlink(site.root + "/alice/Linked.cfg"));
  // Each file was replaced whole by a new one, not rewritten in place, and no temporary is left.
  EXPECT_NE(inodeOf(office), officeInode);
  EXPECT_TRUE(filesWithPrefix(site.root + "/alice", "Office.cfg.new").empty());

  // The checker agrees: everything decrypts with the new keys (the empty value is all it finds).
  ProgramResult check = tavcredentials({"--settings", site.conf, "--option-root", site.root, "check"});
  EXPECT_EQ(check.out, office + ":6: UserLoginPass has an empty value and reads as absent\n" + copier + ": OK\n" +
                           plain + ": OK\n");

  // --des renews the DES key and IV too, and says what that means for login job options.
  r = site.rekey({"--des"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readCredentialSettings(site.conf).desKey, site.keys.desKey);
  EXPECT_NE(r.err.find("encrypt-login"), std::string::npos) << r.err;
  EXPECT_EQ(decryptCredential(*firstSemicolonPiece(*lookupOptionFile(office, "AccessCode")),
                              readCredentialSettings(site.conf)),
            "4711");
}

TEST(Tavcredentials, RekeyChangesNothingWhenAStoredValueDoesNotDecrypt) {
  RekeySite site;
  std::string good = site.option("alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", site.keys) + "\n");
  std::string bad = site.option("bob/Copier.cfg", "PrivatePrint=1\nCustomBoxPassword=00112233445566778899AABBCCDDEEFF\n");
  std::string goodBefore = readFile(good), badBefore = readFile(bad), settingsBefore = readFile(site.conf);

  ProgramResult r = site.rekey();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(bad + ":2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(site.conf), settingsBefore);
  EXPECT_EQ(readFile(good), goodBefore);
  EXPECT_FALSE(fs::exists(site.conf + ".bak"));
  EXPECT_FALSE(fs::exists(good + ".bak"));

  // Forced, the value that never decrypted stays as it was and the others move to the new keys.
  r = site.rekey({"--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(bad), badBefore);
  EXPECT_EQ(decryptCredential(*lookupOptionFile(good, "AccessCode"), readCredentialSettings(site.conf)), "4711");
}

TEST(Tavcredentials, CheckWarnsAboutKeysAndSecretsOthersCanRead) {
  ScratchDir dir;
  std::string root = dir.file("options");
  std::string conf = dir.file("credentials.conf");
  ASSERT_EQ(tavcredentials({"--settings", conf, "init"}).status, 0);
  CredentialSettings keys = readCredentialSettings(conf);
  std::string secrets = dir.write("options/alice/Office.cfg", "AccessCode=" + *encryptCredential("4711", keys) + "\n");
  std::string harmless = dir.write("options/alice/Copier.cfg", "PrivatePrint=1\n");
  chmod(secrets.c_str(), 0640);
  chmod(harmless.c_str(), 0644);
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
  chmod(secrets.c_str(), 0604);
  r = tavcredentials({"--settings", conf, "check", secrets});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, secrets + ": holds stored credentials and is readable by others (chmod 0640)\n");
}

}  // namespace
