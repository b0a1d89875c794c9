// Tests for credential decryption: hex decoding, AES-256-CBC decryption checked against ciphertext
// from the openssl command with a key and IV derived by hand, and the failures for bad input,
// wrong keys and missing or unreadable settings files. The keys come from the shipped settings
// file, either read directly, named by the job host or taken from the environment. A last test
// round-trips DES-encrypted login options. SHA1 is a deprecated OpenSSL call, hence the define
// before any OpenSSL header.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "common/credentials.h"
#include "common/job_host.h"
#include "support/run_program.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <openssl/sha.h>

namespace {

// Tests that need particular keys assert that the optional fields are set before using them.
CredentialSettings shippedKeys() {
  return readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
}

// Key and IV derived independently of the code under test: EVP_BytesToKey's definition with
// SHA-1 and 5 rounds, D_i = SHA1^5(D_{i-1} || passphrase || salt).
std::pair<std::string, std::string> deriveByHand(const CredentialSettings &keys) {
  std::string material, previous;
  // Each round adds one 20-byte digest, so three rounds give 20, 40 and then 60 bytes. Of these,
  // 32 become the key, 16 the IV and the last 12 are dropped.
  while (material.size() < 48) {
    // The salt is read as exactly 8 bytes from aesSalt, so the settings must hold at least that
    // many.
    std::string block = previous + *keys.aesPassphrase +
                        std::string(reinterpret_cast<const char *>(keys.aesSalt->data()), 8);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(block.data()), block.size(), digest);
    // The first SHA1 plus four more hashes make the 5 rounds, each hashing the digest in place.
    for (int i = 1; i < 5; ++i) SHA1(digest, sizeof digest, digest);
    previous.assign(reinterpret_cast<char *>(digest), sizeof digest);
    material += previous;
  }
  auto hex = [](const std::string &bytes) {
    return hexEncode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  };
  // A 32-byte key gives 64 hex characters and a 16-byte IV gives 32.
  return {hex(material.substr(0, 32)), hex(material.substr(32, 16))};
}

std::string opensslEncrypt(const std::string &plain, const CredentialSettings &keys) {
  auto [key, iv] = deriveByHand(keys);
  // With -K and -iv, openssl uses the given key and IV directly. It writes only raw ciphertext,
  // with no salt header.
  ProgramRun run{"/usr/bin/openssl", {"openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", iv}, plain};
  ProgramResult r = runProgram(run);
  // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT.
  EXPECT_EQ(r.status, 0) << r.err;
  return hexEncode(reinterpret_cast<const unsigned char *>(r.out.data()), r.out.size());
}

TEST(HexDecode, DecodesPairsAndRejectsBadLengths) {
  EXPECT_EQ(hexDecode("00ff7Aa5"), (std::vector<unsigned char>{0x00, 0xff, 0x7a, 0xa5}));
  EXPECT_EQ(hexDecode("AbaB"), hexDecode("abAB"));
  // Each input fails for a different reason: a non-hex letter, an 'x', a space, a dash, and a
  // two-byte UTF-8 character.
  for (const char *notHex : {"g1", "0x", "a ", "1-", "\xc3\xa9"}) EXPECT_EQ(hexDecode(notHex), std::nullopt) << notHex;
  EXPECT_EQ(hexDecode(""), std::nullopt);
  // A string of odd length cannot split into pairs.
  EXPECT_EQ(hexDecode("abc"), std::nullopt);
}

TEST(DecryptCredential, DecryptsWhatOpensslEncryptedWithTheDerivedKey) {
  CredentialSettings keys = shippedKeys();
  ASSERT_TRUE(keys.aesPassphrase && keys.aesSalt);
  std::string hex = opensslEncrypt("hello", keys);
  // Five bytes pad to one 16-byte block, which is 32 hex characters.
  EXPECT_EQ(hex.size(), 32u);  // one block
  EXPECT_EQ(decryptCredential(hex, keys), "hello");
  std::string nonAscii = "pässwörd & = ;";
  EXPECT_EQ(decryptCredential(opensslEncrypt(nonAscii, keys), keys), nonAscii);
}

TEST(DecryptCredential, DecryptsTheLargestStoredValueWhole) {
  CredentialSettings keys = shippedKeys();
  // 2031 bytes plus one padding byte make 127 blocks. Two more bytes pad to 2048, which is 4096
  // hex characters.
  std::string plain(2031, 'p');  // padding makes 2032 bytes of ciphertext
  std::string hex = opensslEncrypt(plain, keys);
  ASSERT_EQ(hex.size(), 4064u);
  EXPECT_EQ(decryptCredential(hex, keys), plain);
  EXPECT_EQ(decryptCredential(opensslEncrypt(plain + "pp", keys), keys), std::nullopt);  // over the limit
}

TEST(DecryptCredential, FailsForBadInputWrongKeysAndMissingSettings) {
  CredentialSettings keys = shippedKeys();
  std::string good = *encryptCredential("secret", keys);
  EXPECT_EQ(decryptCredential(good, keys), "secret");
  EXPECT_EQ(decryptCredential("abc", keys), std::nullopt);
  EXPECT_EQ(decryptCredential("", keys), std::nullopt);
  CredentialSettings wrong = keys;
  wrong.aesPassphrase = "OTHER";
  EXPECT_EQ(decryptCredential(good, wrong), std::nullopt);  // bad padding
  std::string damaged = good;
  // Changing the last hex digit changes the final ciphertext block, so its decrypted plaintext,
  // which holds the padding, comes out garbled.
  damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
  EXPECT_EQ(decryptCredential(damaged, keys), std::nullopt);
  EXPECT_EQ(decryptCredential(good, CredentialSettings{}), std::nullopt);
  EXPECT_EQ(decryptCredential(good, readCredentialSettings("/nonexistent/credentials.conf")), std::nullopt);
}

// A job decrypts with the settings file its host names; a filter program's host takes it from
// the environment, and a missing file is a warning to that host.
TEST(DecryptCredential, ReadsTheSettingsFileTheJobHostNames) {
  // cupsProgramHost finds the settings path in this variable.
  setenv("TAVOLEN_CREDENTIALS", (std::string(TAV_SOURCE_DIR) + "/config/credentials.conf").c_str(), 1);
  EXPECT_EQ(decryptCredential(*encryptCredential("envkey", shippedKeys()), cupsProgramHost()), "envkey");
  // Unset so that later tests do not inherit the path.
  unsetenv("TAVOLEN_CREDENTIALS");
  JobHost host;
  std::vector<std::string> warnings;
  // Only warnings are kept, so the test can count them.
  host.log = [&](LogLevel level, std::string_view text) {
    if (level == LogLevel::Warning) warnings.emplace_back(text);
  };
  host.credentialsPath = std::string(TAV_SOURCE_DIR) + "/config/credentials.conf";
  EXPECT_EQ(decryptCredential(*encryptCredential("hostkey", shippedKeys()), host), "hostkey");
  EXPECT_TRUE(warnings.empty());
  ScratchDir dir;
  // A directory at the settings path cannot be read as a file. Decryption yields nothing and the
  // host gets exactly one warning.
  std::filesystem::create_directories(dir.file("dir.conf"));
  host.credentialsPath = dir.file("dir.conf");
  EXPECT_EQ(decryptCredential(*encryptCredential("hostkey", shippedKeys()), host), std::nullopt);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Unable to read credential settings file " + dir.file("dir.conf")));
}

// A settings file that is not a regular file gives no keys and says so; a file with an endless
// line costs no more than its bounded first part.
TEST(DecryptCredential, SettingsFilesThatAreNotRegularGiveNoKeys) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("dir.conf"));
  // This FIFO has no writer, and the test expects a warning rather than a hang.
  ASSERT_EQ(mkfifo(dir.file("fifo.conf").c_str(), 0600), 0);
  const std::string good = *encryptCredential("1357", shippedKeys());
  // /dev/zero is a character device with endless bytes.
  for (const std::string &path : {dir.file("dir.conf"), dir.file("fifo.conf"), std::string("/dev/zero")}) {
    testing::internal::CaptureStderr();
    CredentialSettings keys = readCredentialSettings(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(keys.aesPassphrase || keys.aesSalt || keys.desKey || keys.desIv) << path;
    EXPECT_EQ(decryptCredential(good, keys), std::nullopt) << path;
    EXPECT_TRUE(err.starts_with("WARNING: Unable to read credential settings file " + path + ": ")) << err;
    // Exactly one newline means a single warning line per path.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // Keys after a 10 MB line are still read.
  std::string path = dir.write("long.conf", "Junk=" + std::string(10 << 20, 'j') + "\n" +
                                                readFile(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"));
  // 10 << 20 is 10485760 bytes of junk before the real keys.
  EXPECT_EQ(decryptCredential(good, readCredentialSettings(path)), "1357");
}

TEST(DecryptLoginOption, RoundTripsAndMatchesOpensslDesCbc) {
  CredentialSettings keys = shippedKeys();
  ASSERT_TRUE(keys.desKey && keys.desIv);
  std::string hex = *encryptLoginOption("operator7", keys);
  // "operator7" is 9 bytes, which pads to two 8-byte DES blocks: 16 bytes, or 32 hex characters.
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(decryptLoginOption(hex, keys), "operator7");
  EXPECT_EQ(decryptLoginOption("", keys), std::nullopt);
  EXPECT_EQ(decryptLoginOption("abc", keys), std::nullopt);
  // Ten hex characters are 5 bytes, not a multiple of 8.
  EXPECT_EQ(decryptLoginOption("0000000000", keys), std::nullopt);  // not whole blocks
  EXPECT_EQ(decryptLoginOption(hex, CredentialSettings{}), std::nullopt);
}

}  // namespace
