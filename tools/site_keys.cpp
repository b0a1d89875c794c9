#include "tools/site_keys.h"

#include "common/fatal.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace {

// The values the package used to ship to every site. Only an administrator who asks for them
// by name gets them (init --legacy-keys); check warns while they are in use.
const char kLegacyPassphrase[] = "PLOVERNIB";
constexpr std::array<unsigned char, 8> kLegacySalt = {0x5A, 0x17, 0xC3, 0xE0, 0x8B, 0x2D, 0x9F, 0x46};
constexpr std::array<unsigned char, 8> kLegacyDesKey = {0x3E, 0x8A, 0x51, 0xC7, 0xD2, 0x94, 0x6B, 0x0F};
constexpr std::array<unsigned char, 8> kLegacyDesIv = {0xA4, 0xC1, 0x09, 0x7E, 0x5B, 0x3F, 0x28, 0xD6};

void fillRandom(unsigned char *bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = getrandom(bytes + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FatalError(std::string("tavcredentials: no random bytes: ") + std::strerror(errno) + "\n");
    done += static_cast<size_t>(n);
  }
}

std::array<unsigned char, 8> randomEight() {
  std::array<unsigned char, 8> out{};
  fillRandom(out.data(), out.size());
  return out;
}

}  // namespace

CredentialSettings randomSiteKeys() {
  unsigned char passphrase[32];
  fillRandom(passphrase, sizeof passphrase);
  CredentialSettings keys;
  // Hex, so the passphrase is one line of plain characters in the settings file.
  keys.aesPassphrase = hexEncode(passphrase, sizeof passphrase);
  std::memset(passphrase, 0, sizeof passphrase);
  keys.aesSalt = randomEight();
  keys.desKey = randomEight();
  keys.desIv = randomEight();
  return keys;
}

CredentialSettings legacySiteKeys() {
  return {kLegacyPassphrase, kLegacySalt, kLegacyDesKey, kLegacyDesIv};
}

bool hasLegacyAesKeys(const CredentialSettings &keys) {
  return keys.aesPassphrase == kLegacyPassphrase && keys.aesSalt == kLegacySalt;
}

bool hasLegacyDesKeys(const CredentialSettings &keys) {
  return keys.desKey == kLegacyDesKey && keys.desIv == kLegacyDesIv;
}

std::string settingsFileText(const CredentialSettings &keys) {
  // No "=" in the comment lines: the reader takes any line with one for a setting.
  return "# Keys of the stored credentials of this site, written by tavcredentials.\n"
         "# Whoever reads this file can decrypt every stored value: keep it root:lp, mode 0640.\n"
         "AesPassphrase=" + *keys.aesPassphrase + "\n" +
         "AesSalt=" + hexEncode(keys.aesSalt->data(), 8) + "\n" +
         "DesKey=" + hexEncode(keys.desKey->data(), 8) + "\n" +
         "DesIv=" + hexEncode(keys.desIv->data(), 8) + "\n";
}
