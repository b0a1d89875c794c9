// Stored-credential decoding and both decryption schemes over arbitrary hex text; and the same
// bytes as a credential settings file, whose keys, whatever they are, must serve both schemes.
#include "common/credentials.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const CredentialSettings keys = readCredentialSettings(TAV_FUZZ_CREDENTIALS);
  static const std::string settingsPath = [] {
    static std::string path = "/tmp/tav-fuzz-credentials-" + std::to_string(getpid()) + ".conf";
    std::atexit([] { unlink(path.c_str()); });
    return path;
  }();
  std::string hex(reinterpret_cast<const char *>(data), size);
  if (auto bytes = hexDecode(hex))
    if (bytes->size() * 2 != hex.size()) __builtin_trap();
  decryptCredential(hex, keys);
  decryptLoginOption(hex, keys);
  // What the admin tool stores must always read back.
  if (size < 512) {
    std::string plain = hex.substr(0, hex.find('\0'));
    auto stored = encryptCredential(plain, keys);
    if (!stored || decryptCredential(*stored, keys) != plain) __builtin_trap();
  }

  if (FILE *f = std::fopen(settingsPath.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  CredentialSettings read = readCredentialSettings(settingsPath);
  if (read.aesPassphrase && read.aesSalt) {
    auto stored = encryptCredential("4711", read);
    if (!stored || decryptCredential(*stored, read) != "4711") __builtin_trap();
  }
  if (read.desKey && read.desIv) {
    auto stored = encryptLoginOption("operator7", read);
    if (!stored || decryptLoginOption(*stored, read) != "operator7") __builtin_trap();
  }
  return 0;
}
