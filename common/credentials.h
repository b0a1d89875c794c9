// Stored credentials: hex text of AES-256-CBC (printer option file values) or DES-CBC (login
// job options of tavfilter_pcl) ciphertext. The keys live in the credential settings file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CredentialSettings {
  std::optional<std::string> aesPassphrase;
  std::optional<std::array<unsigned char, 8>> aesSalt;
  std::optional<std::array<unsigned char, 8>> desKey;
  std::optional<std::array<unsigned char, 8>> desIv;
};

struct JobHost;

// Reads the file (NAME=VALUE lines); a missing file or key leaves that member empty. A file that
// exists but cannot be read, or is not a regular file, gives no keys at all and a warning naming
// it to the job's host (standard error for a program's own use).
CredentialSettings readCredentialSettings(const std::string &path, const JobHost &host);
CredentialSettings readCredentialSettings(const std::string &path);

// Two hex digits a byte, high nibble first. None for an empty or odd-length text, or one with
// any other character (a job's decryption warns about those).
std::optional<std::vector<unsigned char>> hexDecode(std::string_view hex);
std::string hexEncode(const unsigned char *bytes, size_t count);

// AES scheme: plain text of a stored value, or none when it cannot be decrypted (not hex, odd
// length, over 2032 bytes of ciphertext, no key settings, bad padding).
// A job's decryption: the keys of the host's credential settings file, read anew.
std::optional<std::string> decryptCredential(std::string_view hex, const JobHost &host);
std::optional<std::string> decryptCredential(std::string_view hex, const CredentialSettings &keys);
std::optional<std::string> encryptCredential(std::string_view plain, const CredentialSettings &keys);

// DES scheme (tavfilter_pcl login options): the text up to its first zero byte, or none when it
// is empty or cannot be decrypted.
std::optional<std::string> decryptLoginOption(std::string_view hex, const JobHost &host);
std::optional<std::string> decryptLoginOption(std::string_view hex, const CredentialSettings &keys);
std::optional<std::string> encryptLoginOption(std::string_view plain, const CredentialSettings &keys);
