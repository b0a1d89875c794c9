/*
 * Checks a printer option file against the keys the filters read. It adds a finding for each line
 * that has a stray carriage return, is malformed or unknown, repeats a key, has an empty value, or
 * holds a credential that will not decrypt. checkOptionFile hands a per-line lambda to
 * readSettingsLines. The lambda numbers the lines itself and records each key's first line in a
 * map. The known keys are built into one static set, while the credential keys sit in a separate
 * list.
 */
#include "tools/option_file_check.h"

#include "common/fatal.h"
#include "common/option_file.h"

#include <map>
#include <set>

namespace {

// Keys the filters read, and which of them hold stored (AES) credentials.
const std::set<std::string> &knownKeys() {
  // Built by this lambda on the first call and kept for the rest of the program.
  static const std::set<std::string> keys = [] {
    std::set<std::string> k = {
        "JAS_enabled", "JAS_notify", "JAS_blocking", "JAS_server", "JAS_port", "JAS_username",
        "JAS_password", "JAS_cafile", "JAS_timeout",
        "CustomWatermarkSet", "CustomJobName", "AccessCode", "PrivatePrint", "CustomBox",
        "CustomBoxPassword", "CustomAccountID", "TvCovermodeRadioButtonState", "TvCoverModeValue",
        "TvIntLvValue", "Pins", "TvPageinsertValue", "TvPageinsertNums", "EMailNotification",
        "PJLHashing", "PJLhash_CustomBoxPassword", "PJLhash_UserLoginPass", "UserLogin",
        "UserLoginName", "UserLoginPass", "TMoirePrevention", "TCBooklet", "TCCollate1",
        "TvManagment", "cColBalCMYK", "Malt", "Mact"};
    // Colour adjustments: the whole page, then text, image and graphics objects.
    const char *suffixes[] = {"HueMaster", "Hr", "Hy", "Hg", "Hc", "Hb", "Hm", "bt", "ct", "st", "CR", "MG", "YB"};
    // For example, prefix "fTCa" with suffix "Hr" gives "fTCaHr": four prefixes times thirteen
    // suffixes add 52 keys.
    for (const char *prefix : {"fCa", "fTCa", "fRCa", "fVCa"})
      for (const char *suffix : suffixes) k.insert(std::string(prefix) + suffix);
    for (const char *prefix : {"T", "R", "V"}) {
      k.insert(std::string(prefix) + "Malt");
      k.insert(std::string(prefix) + "Mact");
    }
    // For example, "ColBalCyanFull": four colours times four levels add 16 keys.
    for (const char *colour : {"Cyan", "Magenta", "Yellow", "Black"})
      for (const char *level : {"Full", "High", "Med", "Low"})
        k.insert(std::string("ColBal") + colour + level);
    return k;
  }();
  return keys;
}

// Only values under these five keys are decrypted by checkOptionFile and set storedCredentials.
const char *const kStoredCredentialKeys[] = {"JAS_password", "UserLoginName", "UserLoginPass", "AccessCode",
                                             "CustomBoxPassword"};

}  // namespace

bool isStoredCredentialKey(const std::string &name) {
  for (const char *key : kStoredCredentialKeys)
    if (name == key) return true;
  return false;
}

OptionFileReport checkOptionFile(int fd, const CredentialSettings &keys, std::string &problem) {
  OptionFileReport report;
  std::vector<OptionFileFinding> &findings = report.findings;
  std::map<std::string, int> firstLine;
  int number = 0;
  // number counts every line passed in, including comments and blanks, so findings carry 1-based
  // file line numbers.
  auto checkLine = [&](std::string_view line) {
    ++number;
    std::string text(line);
    if (!text.empty() && text.back() == '\r')
      findings.push_back({number, "line ends in a carriage return, which becomes part of the value", ""});
    // Blank lines and "#" lines match no key; they are the file's comments.
    if (text.empty() || text[0] == '#') return true;
    // Leading '=' signs are skipped: "==A=b" gives start 2, equals 3, name "A" and value "b". A
    // line of only '=' has no name and is reported as malformed.
    size_t start = text.find_first_not_of('=');
    size_t equals = start == std::string::npos ? std::string::npos : text.find('=', start);
    if (equals == std::string::npos) {
      findings.push_back({number, "malformed line: expected NAME=VALUE", ""});
      return true;
    }
    std::string name = text.substr(start, equals - start);
    std::string value = text.substr(equals + 1);
    if (!knownKeys().count(name)) {
      findings.push_back({number, "unknown key \"" + name + "\"", ""});
      return true;
    }
    // Only a key's first line goes on to the value checks; each later repeat is reported with that
    // first line's number.
    auto [seen, inserted] = firstLine.emplace(name, number);
    if (!inserted) {
      findings.push_back({number, name + " repeats line " + std::to_string(seen->second) + ", which wins", ""});
      return true;
    }
    if (value.empty()) {
      findings.push_back({number, name + " has an empty value and reads as absent", ""});
      return true;
    }
    if (isStoredCredentialKey(name)) {
      report.storedCredentials = true;
      // Only the text before the first semicolon is decrypted. The finding carries that piece, or
      // is empty when there is none.
      std::optional<std::string> piece = firstSemicolonPiece(value);
      if (!piece || !decryptCredential(*piece, keys))
        findings.push_back({number, name + " cannot be decrypted with the credential settings", piece.value_or("")});
    }
    return true;
  };
  // Findings reach report through the lambda's captures, so report holds them once reading
  // returns.
  readSettingsLines(fd, checkLine, problem);
  return report;
}
