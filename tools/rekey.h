// New site keys without losing a stored value: every stored credential in the option files is
// decrypted with the old keys and encrypted again with the new ones.
#pragma once

#include "common/credentials.h"

#include <optional>
#include <string>
#include <vector>

// The option file's text with the stored value of every credential line (the piece the filters
// decrypt, up to its ";") encrypted again; every other byte as it was. The numbers of the
// lines whose value does not decrypt with oldKeys, left as they were, go to failedLines.
std::string reencryptOptionFile(const std::string &text, const CredentialSettings &oldKeys,
                                const CredentialSettings &newKeys, std::vector<int> &failedLines);

// The numbered backups of the settings file (SETTINGS.bak.N), newest first.
std::vector<std::string> settingsBackups(const std::string &settingsPath);
// The newest backup whose keys decrypt the stored value, if any: where keys that a forced init
// or rekey replaced are found again.
std::optional<std::string> keysBackupThatDecrypts(const std::string &storedValue, const std::string &settingsPath);

struct RekeyRequest {
  std::string settingsPath;
  std::string optionRoot;
  bool renewDes = false;  // DES values live in job options the tool cannot rewrite
  bool force = false;     // go on past values that do not decrypt, leaving them as they are
};

// Writes new keys and re-encrypts the option files under the root, all or nothing: every file is
// backed up (FILE.bak.N, the same N as the old keys' SETTINGS.bak.N) and its replacement written
// beside it before any file changes; then the option files are switched and the keys last. A
// failure puts back what was switched, removes what this run wrote and names the file. Nothing
// is changed when a stored value does not decrypt, unless forced. Exit status 0; FatalError
// otherwise.
int rekeySite(const RekeyRequest &request);

// Undoes a rekey that was interrupted (killed) before it switched the keys, as found by its
// staged SETTINGS.new: every option file it switched gets its text of FILE.bak.N back, its staged
// files go, and SETTINGS.new is kept as the next SETTINGS.bak.M. The keys stay the old ones,
// which then decrypt every stored value. Safe to run again when interrupted itself. Exit status
// 0; FatalError otherwise.
int recoverRekey(const RekeyRequest &request);
