// Checks a printer option file the way the filters will read it: every line a NAME=VALUE pair
// with a name the filters know, and every stored credential decryptable with the settings.
#pragma once

#include "common/credentials.h"

#include <string>
#include <vector>

struct OptionFileFinding {
  int line;             // 1-based
  std::string message;  // without file name or line number
};

// Findings in file order; none for a file the filters read as intended. Throws FatalError when
// the file cannot be read.
std::vector<OptionFileFinding> checkOptionFile(const std::string &path, const CredentialSettings &keys);

// Whether the key names a stored (AES) credential: JAS_password, UserLoginName, UserLoginPass,
// AccessCode, CustomBoxPassword.
bool isStoredCredentialKey(const std::string &name);

// Whether the file holds a stored credential (a key above with a value) the way the filters read it.
bool holdsStoredCredentials(const std::string &path);
