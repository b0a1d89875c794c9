// The keys of the credential settings file: new random ones for each site, or the legacy set
// that every installation once shared, for sites whose option files were written with it.
#pragma once

#include "common/credentials.h"

#include <string>

// Keys from the system's random source: a 64-character passphrase and random salt, DES key
// and IV. FatalError when the random source fails.
CredentialSettings randomSiteKeys();
CredentialSettings legacySiteKeys();

// Whether a scheme's keys in keys are the legacy ones.
bool hasLegacyAesKeys(const CredentialSettings &keys);
bool hasLegacyDesKeys(const CredentialSettings &keys);

// The settings file's text; every scheme's keys must be set.
std::string settingsFileText(const CredentialSettings &keys);
