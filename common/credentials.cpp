/*
 * Decrypts and encrypts stored credentials through crypto functions loaded at run time, using keys
 * read from the credential settings file. Values travel as hex text: hexDecode turns it into
 * ciphertext, the AES path derives key and IV from the passphrase and salt, the DES path uses the
 * stored key and IV as they are, and hexEncode turns new ciphertext back into text. The job-host
 * overloads read the settings file anew on every call and make the first cryptoApi call with that
 * host before the settings overloads do the work. Cleanse guards wipe the key, IV and plain-text
 * buffers on every return path.
 */
#include "common/credentials.h"

#include "common/job_host.h"

#include "common/crypto_library.h"
#include "common/option_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Decoded ciphertext longer than this is refused before any key is derived.
constexpr size_t kMaxAesCipherBytes = 2032;
constexpr int kAesIterations = 5;

// Value of one hex digit of either case, so 'b' and 'B' both give 11; any other character gives
// -1, which makes hexDecode fail.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A stored value with anything but hex digits was not written by the tools (or was damaged):
// reading such characters as 0 would decrypt something else.
void warnUnlessHex(std::string_view hex, const JobHost &host) {
  // Empty and odd-length values fail to decode without a warning; only an even-length value that
  // still fails, and so must hold a character that is not a hex digit, is reported.
  if (!hex.empty() && hex.size() % 2 == 0 && !hexDecode(hex))
    logText(host, LogLevel::Warning, "A stored value holds characters that are not hex digits; it is not used");
}

std::optional<std::array<unsigned char, 8>> eightBytes(const std::optional<std::string> &hex) {
  // Exactly 16 hex digits make the 8 bytes; any other length, or any character that is not a hex
  // digit, leaves the setting empty instead of padding or cutting it.
  if (!hex || hex->size() != 16) return std::nullopt;
  if (hex->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  auto bytes = hexDecode(*hex);
  if (!bytes) return std::nullopt;
  std::array<unsigned char, 8> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// Key and IV for the AES scheme: EVP_BytesToKey with SHA-1, the salt and 5 iterations.
bool deriveAesKey(const CryptoApi &c, const CredentialSettings &keys, unsigned char *key, unsigned char *iv) {
  // Both the passphrase and the 8-byte salt must be set, or there is no key.
  if (!keys.aesPassphrase || !keys.aesSalt) return false;
  int n = c.bytesToKey(c.aes256Cbc(), c.sha1(), keys.aesSalt->data(),
                         reinterpret_cast<const unsigned char *>(keys.aesPassphrase->data()),
                         static_cast<int>(keys.aesPassphrase->size()), kAesIterations, key, iv);
  // bytesToKey answers the key length it produced; anything other than the 32 bytes of AES-256
  // counts as failure.
  return n == 32;
}

// Clears key material when the function that used it returns.
struct Cleanse {
  const CryptoApi &c;
  void *data;
  size_t size;
  // Runs on every return path, early failures included; each guard is declared after the buffer it
  // wipes, so it runs before that buffer goes away.
  ~Cleanse() { c.cleanse(data, size); }
};

// Owner of a cipher context of the loaded library.
struct CipherCtx {
  const CryptoApi &c;
  EVP_CIPHER_CTX *ctx;
  explicit CipherCtx(const CryptoApi &api) : c(api), ctx(api.cipherCtxNew()) {}
  // cipherCtxNew may give null, so callers test ctx before use; copying is forbidden so that the
  // context is freed only once.
  ~CipherCtx() { if (ctx) c.cipherCtxFree(ctx); }
  CipherCtx(const CipherCtx &) = delete;
  CipherCtx &operator=(const CipherCtx &) = delete;
};

}  // namespace

CredentialSettings readCredentialSettings(const std::string &path) { return readCredentialSettings(path, cupsProgramHost()); }

CredentialSettings readCredentialSettings(const std::string &path, const JobHost &host) {
  CredentialSettings keys;
  std::string problem;
  auto setting = [&](const char *name) {
    // Once one lookup reports a problem, the later names are not looked up and come back empty.
    return problem.empty() ? lookupSettingsFile(path, name, problem) : std::nullopt;
  };
  keys.aesPassphrase = setting("AesPassphrase");
  keys.aesSalt = eightBytes(setting("AesSalt"));
  keys.desKey = eightBytes(setting("DesKey"));
  keys.desIv = eightBytes(setting("DesIv"));
  if (!problem.empty()) {
    // Without keys nothing decrypts: stored values are left out and private print is refused.
    logLine(host, LogLevel::Warning, "Unable to read credential settings file %s: %s", path.c_str(), problem.c_str());
    // Members already read are dropped as well, so an unreadable file gives no keys at all.
    return CredentialSettings{};
  }
  return keys;
}

std::optional<std::vector<unsigned char>> hexDecode(std::string_view hex) {
  if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
  // Two digits make each byte, high digit first, so "4a0F" gives 0x4A then 0x0F.
  std::vector<unsigned char> out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int high = hexValue(hex[2 * i]), low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return out;
}

std::string hexEncode(const unsigned char *bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::optional<std::string> decryptCredential(std::string_view hex, const JobHost &host) {
  CredentialSettings keys = readCredentialSettings(host.credentialsPath, host);
  // The first caller's result is cached, so loading here with the host sends a load failure to
  // this job before the overload that takes only keys asks again without a host.
  cryptoApi(&host);  // a library that cannot be loaded is reported to this job
  warnUnlessHex(hex, host);
  return decryptCredential(hex, keys);
}

std::optional<std::string> decryptCredential(std::string_view hex, const CredentialSettings &keys) {
  auto cipher = hexDecode(hex);
  // Odd length, characters that are not hex digits, and over-long values all end here with no
  // result.
  if (!cipher || cipher->size() > kMaxAesCipherBytes) return std::nullopt;
  const CryptoApi *c = cryptoApi();
  if (!c) return std::nullopt;
  unsigned char key[32], iv[16];
  Cleanse wipeKey{*c, key, sizeof key}, wipeIv{*c, iv, sizeof iv};
  if (!deriveAesKey(*c, keys, key, iv)) return std::nullopt;
  CipherCtx ctx(*c);
  if (!ctx.ctx || c->decryptInit(ctx.ctx, c->aes256Cbc(), nullptr, key, iv) != 1) return std::nullopt;
  // The plain text is never longer than the ciphertext, so this leaves spare room for
  // decryptFinal.
  std::vector<unsigned char> plain(cipher->size() + 32);
  Cleanse wipePlain{*c, plain.data(), plain.size()};
  int n = 0, tail = 0;
  if (c->decryptUpdate(ctx.ctx, plain.data(), &n, cipher->data(), static_cast<int>(cipher->size())) != 1)
    return std::nullopt;
  // A failed final step means a wrong key or a damaged value: the text would be garbage.
  if (c->decryptFinal(ctx.ctx, plain.data() + n, &tail) != 1) return std::nullopt;
  size_t total = static_cast<size_t>(n + tail);
  const char *text = reinterpret_cast<const char *>(plain.data());
  // The text ends at its first zero byte within the decrypted bytes, or at total when there is no
  // zero byte.
  return std::string(text, strnlen(text, total));
}

std::optional<std::string> encryptCredential(std::string_view plain, const CredentialSettings &keys) {
  const CryptoApi *c = cryptoApi();
  if (!c) return std::nullopt;
  unsigned char key[32], iv[16];
  Cleanse wipeKey{*c, key, sizeof key}, wipeIv{*c, iv, sizeof iv};
  if (!deriveAesKey(*c, keys, key, iv)) return std::nullopt;
  CipherCtx ctx(*c);
  if (!ctx.ctx || c->encryptInit(ctx.ctx, c->aes256Cbc(), nullptr, key, iv) != 1) return std::nullopt;
  std::vector<unsigned char> out(plain.size() + 32);
  int n = 0, tail = 0;
  if (c->encryptUpdate(ctx.ctx, out.data(), &n, reinterpret_cast<const unsigned char *>(plain.data()),
                       static_cast<int>(plain.size())) != 1 ||
      c->encryptFinal(ctx.ctx, out.data() + n, &tail) != 1)
    return std::nullopt;
  // Upper-case hex of exactly the bytes written by the update and final steps.
  return hexEncode(out.data(), static_cast<size_t>(n + tail));
}

std::optional<std::string> decryptLoginOption(std::string_view hex, const JobHost &host) {
  CredentialSettings keys = readCredentialSettings(host.credentialsPath, host);
  cryptoApi(&host);
  warnUnlessHex(hex, host);
  return decryptLoginOption(hex, keys);
}

namespace {
std::optional<std::vector<unsigned char>> desCbc(const unsigned char *in, size_t size,
                                                 const CredentialSettings &keys, int direction) {
  // DES works on whole 8-byte blocks, so a ciphertext of 12 bytes, for example, is refused.
  if (!keys.desKey || !keys.desIv || size % 8 != 0) return std::nullopt;
  const CryptoApi *c = cryptoApi();
  if (!c) return std::nullopt;
  DES_cblock key, iv;
  DES_key_schedule schedule;
  Cleanse wipeKey{*c, key, sizeof key}, wipeIv{*c, iv, sizeof iv}, wipeSchedule{*c, &schedule, sizeof schedule};
  // Key and IV are copied into locals that are wiped on return; DES_ncbc_encrypt writes back into
  // the IV it is given, and the copy keeps the stored settings unchanged.
  std::memcpy(key, keys.desKey->data(), 8);
  std::memcpy(iv, keys.desIv->data(), 8);
  // The unchecked form builds the schedule without parity or weak-key checks.
  c->desSetKeyUnchecked(&key, &schedule);
  // One byte more than the data, kept at zero, so the result can always be read as zero-terminated
  // text.
  std::vector<unsigned char> out(size + 1, 0);
  c->desNcbcEncrypt(in, out.data(), static_cast<long>(size), &schedule, &iv, direction);
  out[size] = 0;
  return out;
}
}  // namespace

std::optional<std::string> decryptLoginOption(std::string_view hex, const CredentialSettings &keys) {
  if (hex.empty()) return std::nullopt;
  auto cipher = hexDecode(hex);
  if (!cipher) return std::nullopt;
  auto plain = desCbc(cipher->data(), cipher->size(), keys, DES_DECRYPT);
  if (!plain) return std::nullopt;
  // Reads up to the first zero byte, which the extra byte from desCbc guarantees is present.
  std::string text(reinterpret_cast<const char *>(plain->data()));
  cryptoApi()->cleanse(plain->data(), plain->size());
  // A value whose first decrypted byte is zero counts as no value.
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> encryptLoginOption(std::string_view plain, const CredentialSettings &keys) {
  // Zero-filled to whole blocks: the reader ends the text at its first zero byte.
  std::vector<unsigned char> block((plain.size() / 8 + 1) * 8, 0);
  // A 5-byte text gets one 8-byte block and an 8-byte text gets 16 bytes, so at least one zero
  // byte always follows the text.
  std::memcpy(block.data(), plain.data(), plain.size());
  auto cipher = desCbc(block.data(), block.size(), keys, DES_ENCRYPT);
  if (!cipher) return std::nullopt;
  // block.size() leaves out the extra zero byte that desCbc appends.
  return hexEncode(cipher->data(), block.size());
}
