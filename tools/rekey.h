// New site keys without losing a stored value: every stored credential in the option files is
// decrypted with the old keys and encrypted again with the new ones.
#pragma once

#include "common/credentials.h"

#include <string>
#include <vector>

// The option file's text with the stored value of every credential line (the piece the filters
// decrypt, up to its ";") encrypted again; every other byte as it was. The numbers of the
// lines whose value does not decrypt with oldKeys, left as they were, go to failedLines.
std::string reencryptOptionFile(const std::string &text, const CredentialSettings &oldKeys,
                                const CredentialSettings &newKeys, std::vector<int> &failedLines);

struct RekeyRequest {
  std::string settingsPath;
  std::string optionRoot;
  bool renewDes = false;  // DES values live in job options the tool cannot rewrite
  bool force = false;     // go on past values that do not decrypt, leaving them as they are
};

// Writes new keys and re-encrypts the option files under the root, each file replaced whole
// after a backup (FILE.bak), the settings first (their old text in SETTINGS.bak) so the new
// keys are never lost. Nothing is changed when a stored value does not decrypt, unless forced.
// Exit status 0; FatalError otherwise.
int rekeySite(const RekeyRequest &request);
