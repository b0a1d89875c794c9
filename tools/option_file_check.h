// Checks a printer option file the way the filters will read it: every line a NAME=VALUE pair
// with a name the filters know, and every stored credential decryptable with the settings.
#pragma once

#include "common/credentials.h"

#include <string>
#include <vector>

struct OptionFileFinding {
  int line;             // 1-based
  std::string message;  // without file name or line number
  std::string storedValue;  // the value that does not decrypt, for those findings
};

struct OptionFileReport {
  std::vector<OptionFileFinding> findings;  // in file order; none for a file read as intended
  bool storedCredentials = false;           // a stored credential key with a value, as the filters read it
};

// Checks the lines of an open option file, read as the filters read it (lines cut where theirs
// are). problem holds the cause of a read error, empty otherwise.
OptionFileReport checkOptionFile(int fd, const CredentialSettings &keys, std::string &problem);

// Whether the key names a stored (AES) credential: JAS_password, UserLoginName, UserLoginPass,
// AccessCode, CustomBoxPassword.
bool isStoredCredentialKey(const std::string &name);
