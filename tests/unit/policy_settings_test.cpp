/*
 * Checks readPolicySettings. It reads the JAS_ keys either from a user's option file for a queue
 * or from a lookup callback, turns them into switches and connection values, and decrypts the
 * stored password with the credential keys. The fixture points the option root and credential file
 * at test data through environment variables. It passes argv as the filter gets it, so queue and
 * job user come from there.
 */
#include "common/credentials.h"
#include "common/job_host.h"
#include "common/policy_settings.h"
#include "support/run_program.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The printer option file of user "carol" for queue "Lab", read as tavfilter reads it.
struct OptionFileFixture {
  ScratchDir dir;
  // The arguments run queue, job id, then user, and the option file path is built from the user
  // and the queue.
  char *argv[4] = {const_cast<char *>("Lab"), const_cast<char *>("7"), const_cast<char *>("carol"), nullptr};
  explicit OptionFileFixture(const std::string &content) {
    dir.write("carol/Lab.cfg", content);
    // The readers find their files through these variables, so each fixture redirects them and the
    // destructor removes them, keeping later tests clear of them.
    setenv("TAVOLEN_OPTION_ROOT", dir.path.c_str(), 1);
    setenv("TAVOLEN_CREDENTIALS", (std::string(TAV_SOURCE_DIR) + "/config/credentials.conf").c_str(), 1);
  }
  ~OptionFileFixture() {
    unsetenv("TAVOLEN_OPTION_ROOT");
    unsetenv("TAVOLEN_CREDENTIALS");
  }
  PolicySettings read() { return readPolicySettings(optionFileOf(argv[2], argv[0]), cupsProgramHost()); }
};

TEST(PolicySettings, SwitchesFollowTheExactValues) {
  struct Case {
    std::string file;
    bool enabled, notice, blocking;
  };
  // enabled and blocking need exactly "ON". notice is set by any non-empty value other than "ON".
  // Trailing blanks are not trimmed, and commented lines are skipped.
  const std::vector<Case> cases = {
      {"", false, false, false},
      {"JAS_enabled=ON\nJAS_enabled=OFF\n", true, false, false},  // first match wins
      {"JAS_enabled=on\n", false, false, false},
      {"JAS_enabled=ON \n", false, false, false},
      {"#JAS_enabled=ON\n", false, false, false},
      {"JAS_notify=OFF\n", false, true, false},
      {"JAS_notify=ON\n", false, false, false},
      {"JAS_notify=\n", false, false, false},  // empty is absent
      {"JAS_blocking=ON\nJAS_notify=yes\n", false, true, true},
      {"JAS_blocking=True\n", false, false, false},
      {"JAS_enabled=ON;x\n", true, false, false},  // tavfilter cuts at ";"
  };
  for (const auto &c : cases) {
    OptionFileFixture f(c.file);
    PolicySettings p = f.read();
    EXPECT_EQ(p.enabled, c.enabled) << c.file;
    EXPECT_EQ(p.notice, c.notice) << c.file;
    EXPECT_EQ(p.blocking, c.blocking) << c.file;
  }
}

TEST(PolicySettings, ReadsServerLoginAndDecryptsThePassword) {
  CredentialSettings keys = readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  // Encrypting with the same credential file the fixture names lets the read decrypt it. The
  // password holds '&' and '=' to show it comes back unchanged.
  std::string hex = *encryptCredential("pa&ss=word", keys);
  OptionFileFixture f("JAS_server=policy.example\nJAS_port=9443\nJAS_username=carol.c\nJAS_password=" + hex +
                      "\nJAS_cafile=/etc/tavolen/ca.pem\nJAS_timeout=7\n");
  PolicySettings p = f.read();
  EXPECT_EQ(p.server, "policy.example");
  EXPECT_EQ(p.port, "9443");
  EXPECT_EQ(p.loginName, "carol.c");
  EXPECT_EQ(p.password, "pa&ss=word");
  // jobUser is the job's user from argv, not JAS_username.
  EXPECT_EQ(p.jobUser, "carol");
  EXPECT_EQ(p.caFile, "/etc/tavolen/ca.pem");
  EXPECT_EQ(p.timeoutSeconds, 7);
}

TEST(PolicySettings, MissingOrBrokenValuesFallBack) {
  // "zz12" cannot be decrypted, so the password is empty, and a timeout that is not a number falls
  // back to 30.
  OptionFileFixture f("JAS_enabled=ON\nJAS_password=zz12\nJAS_timeout=soon\n");
  PolicySettings p = f.read();
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.password, "");
  EXPECT_EQ(p.server, "");
  EXPECT_EQ(p.caFile, "");
  EXPECT_EQ(p.timeoutSeconds, 30);
  // A zero timeout also falls back to 30, and an overlong server is cut to 1023 characters.
  EXPECT_EQ(OptionFileFixture("JAS_timeout=0\n").read().timeoutSeconds, 30);
  EXPECT_EQ(OptionFileFixture("JAS_server=" + std::string(2000, 's') + "\n").read().server.size(), 1023u);
}

TEST(PolicySettings, RasterLookupSeesWholeValues) {
  char *argv[] = {const_cast<char *>("Lab"), const_cast<char *>("7"), const_cast<char *>("dave"), nullptr};
  std::vector<std::string> asked;
  // Through a lookup callback, values arrive whole, so "a;b" is not cut at ';'. The callback
  // records each name asked.
  PolicySettings p = readPolicySettings(argv, [&](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    if (name == "JAS_enabled") return "ON";
    if (name == "JAS_server") return "a;b";
    return std::nullopt;
  }, cupsProgramHost());
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.server, "a;b");
  EXPECT_EQ(p.jobUser, "dave");
  const std::vector<std::string> order = {"JAS_enabled", "JAS_notify", "JAS_blocking", "JAS_server", "JAS_port",
                                          "JAS_username", "JAS_password", "JAS_cafile", "JAS_timeout"};
  // Each key is asked once, in this fixed order, whatever the answers.
  EXPECT_EQ(asked, order);
}

}  // namespace
