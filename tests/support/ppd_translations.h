// A PPD's translation lines for one language, read from its text: libcups's PPD reader keeps
// only those of the process's own language.
#pragma once

#include <map>
#include <string>

// "*de.Translation Duplex/Beidseitiger Druck: """ under "Duplex", "*de.Duplex None/Aus: """
// under "Duplex None".
std::map<std::string, std::string> ppdTranslations(const std::string &ppdPath, const std::string &language);
