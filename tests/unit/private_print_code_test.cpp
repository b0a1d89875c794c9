#include "psfilter/private_print_code.h"

#include "common/credentials.h"
#include "common/fatal.h"
#include "support/stage_run.h"

#include <gtest/gtest.h>

namespace {

std::string encrypted(const std::string &plain) {
  static const CredentialSettings keys =
      readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  return *encryptCredential(plain, keys);
}

TEST(PrivatePrintCode, HeldJobWithoutAUsableAccessCodeIsRefused) {
  CredentialSettings otherKeys = readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  otherKeys.aesPassphrase = "OTHER";
  const std::string good = "AccessCode=" + encrypted("4711") + "\n";
  struct Case {
    std::string user, options, optionFile;
    bool featuresPpd;
    std::optional<std::string> code;  // the kept code; none with refused
    bool refused;
  };
  const std::vector<Case> cases = {
      {"root", "", "PrivatePrint=1\nAccessCode=1234\n", false, std::nullopt, true},  // stored as plain text
      {"root", "", "PrivatePrint=1\nAccessCode=" + *encryptCredential("4711", otherKeys) + "\n", false,
       std::nullopt, true},  // wrong keys
      {"root", "", "PrivatePrint=1\n", false, std::nullopt, true},
      {"root", "", "PrivatePrint=1\nAccessCode=" + encrypted("") + "\n", false, std::nullopt, true},
      {"root", "TCCollate1=PrivatePrint", "", false, std::nullopt, true},
      // A choice of another name is private print when its PPD code holds the placeholder.
      {"root", "TCCollate1=AccessCode", "AccessCode=zz\n", true, std::nullopt, true},
      {"root", "TCCollate1=AccessCode", "", false, std::nullopt, false},
      {"root", "TCCollate1=None", "", true, std::nullopt, false},
      // The print dialog's custom choice carries the code typed there; an empty one is none.
      {"root", "TCCollate1=Custom.1234", "", false, std::nullopt, false},
      {"root", "TCCollate1=Custom.", good, false, std::nullopt, true},
      // An unknown user's stored code is not used.
      {"nosuchuser-tav", "TCCollate1=PrivatePrint", good, false, std::nullopt, true},
      {"nosuchuser-tav", "", good, false, std::nullopt, false},
      {"root", "", "PrivatePrint=1\n" + good, false, "4711", false},
      {"root", "TCCollate1=PrivatePrint", good, false, "4711", false},
      // A mailbox takes the collate feature's place; a stored code alone asks for nothing.
      {"root", "TCCollate1=PrivatePrint", "PrivatePrint=1\nCustomBox=3\n", false, std::nullopt, false},
      // A mailbox the rewrite refuses leaves the hold, which then needs the code.
      {"root", "TCCollate1=PrivatePrint", "PrivatePrint=1\nCustomBox=5 quit 1\n", false, std::nullopt, true},
      {"root", "", "AccessCode=zz\n", false, std::nullopt, false},
  };
  for (const Case &c : cases) {
    StageRun stage("", c.options, c.user);
    stage.optionFile(c.optionFile);
    if (c.featuresPpd) stage.usePpd(fixture("tavolen-features.ppd"));
    const std::string name = c.user + " " + c.options + " " + c.optionFile;
    try {
      takePrivatePrintCode(stage.run.job);
      EXPECT_FALSE(c.refused) << name;
      EXPECT_EQ(stage.run.job.accessCode, c.code) << name;
    } catch (const FatalError &error) {
      EXPECT_TRUE(c.refused) << name;
      EXPECT_EQ(error.status, 1);
      EXPECT_STREQ(error.what(), c.options == "TCCollate1=Custom."
                                     ? "ERROR: Private print requested with an empty access code\n"
                                     : "ERROR: Private print requested without a usable access code (none stored "
                                       "for the user, or it cannot be decrypted)\n") << name;
    }
    EXPECT_EQ(stage.output(), "") << name;
  }
}

TEST(PrivatePrintCode, MailboxWhosePasswordCannotBeDecryptedIsRefused) {
  struct Case {
    std::string user, optionFile;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"root", "CustomBox=5\nCustomBoxPassword=" + encrypted("2468") + "\n", false},
      {"root", "CustomBox=5\nCustomBoxPassword=not-encrypted\n", true},
      // A hashed password goes out as stored; none at all is the box without a password.
      {"root", "PJLHashing=1\nCustomBox=5\nCustomBoxPassword=not-encrypted\n", false},
      {"root", "CustomBox=5\n", false},
      {"root", "CustomBoxPassword=not-encrypted\n", false},
      // An unknown user's option file is not used.
      {"nosuchuser-tav", "CustomBox=5\nCustomBoxPassword=not-encrypted\n", false},
  };
  for (const Case &c : cases) {
    StageRun stage("", "", c.user);
    stage.optionFile(c.optionFile);
    try {
      takePrivatePrintCode(stage.run.job);
      EXPECT_FALSE(c.refused) << c.optionFile;
    } catch (const FatalError &error) {
      EXPECT_TRUE(c.refused) << c.optionFile;
      EXPECT_NE(std::string(error.what()).find("mailbox password"), std::string::npos) << error.what();
    }
    EXPECT_EQ(stage.output(), "") << c.optionFile;
  }
}

}  // namespace
