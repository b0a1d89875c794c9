// Stored-credential decoding and both decryption schemes over arbitrary hex text.
#include "common/credentials.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const CredentialSettings keys = readCredentialSettings(TAV_FUZZ_CREDENTIALS);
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
  return 0;
}
