/*
 * Each path comes from its environment variable when that is set and non-empty, else from a fixed
 * packaged default.
 */
#include "common/settings_paths.h"

#include <cstdlib>

std::string optionFileRoot() {
  const char *root = std::getenv("TAVOLEN_OPTION_ROOT");
  return root && *root ? root : "/usr/share/tavolen";
}

std::string credentialSettingsPath() {
  const char *path = std::getenv("TAVOLEN_CREDENTIALS");
  return path && *path ? path : "/etc/tavolen/credentials.conf";
}
