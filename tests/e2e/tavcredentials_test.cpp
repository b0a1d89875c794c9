// tavcredentials, the administrator's command for stored credentials, run as a program.
#include "common/credentials.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

namespace {

std::string settingsFile() { return std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"; }

ProgramResult tavcredentials(std::vector<std::string> args, const std::string &input = "") {
  args.insert(args.begin(), "tavcredentials");
  ProgramRun run{builtProgram("tavcredentials"), args, input};
  run.env["TAVOLEN_CREDENTIALS"] = settingsFile();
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
  // "A==b" is the key "A": unknown. Every other line reads as meant.
  ProgramResult r = tavcredentials({"check", clean});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, clean + ":7: unknown key \"A\"\n");

  std::string file = dir.write("office.cfg", "JAS_enabled=ON\nJasEnabled=ON\nno equals sign\nUserLoginPass=" +
                                                 good.substr(2) + "\nJAS_enabled=OFF\nCustomJobName=\n" +
                                                 "CustomBoxPassword=" + good + "\n");
  r = tavcredentials({"check", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, file + ":2: unknown key \"JasEnabled\"\n" + file + ":3: malformed line: expected NAME=VALUE\n" +
                       file + ":4: UserLoginPass cannot be decrypted with the credential settings\n" + file +
                       ":5: JAS_enabled repeats line 1, which wins\n" + file +
                       ":6: CustomJobName has an empty value and reads as absent\n");

  std::string fine = dir.write("fine.cfg", "JAS_enabled=ON\nUserLoginName=" + good + "\n");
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

}  // namespace
