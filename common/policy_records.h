// The print-policy records shared by both filters: the settings from the printer option file
// and the server's verdict for the user.
#pragma once

#include <string>

struct PolicySettings {
  bool enabled = false;   // "JAS_enabled" is exactly "ON"
  bool notice = false;    // report a broken restriction to the user
  bool blocking = false;  // refuse silently
  std::string jobUser;
  std::string server;
  std::string port;
  std::string loginName;
  std::string password;  // decrypted; never logged
  std::string caFile;    // "JAS_cafile": PEM file of CA certificates to trust; empty = system store
  int timeoutSeconds = 30;  // "JAS_timeout": bounds the connection and the whole login
};

struct PolicyReply {
  std::string passwordToken;  // the printer login password for the job header
  bool colorRestricted = false;
  bool printRestricted = false;
  bool ecoPrintEnforced = false;
  bool duplexEnforced = false;
  bool creditAccounting = false;
  int creditMinimum = 0;
  int creditRemaining = 0;
  bool quotaAccounting = false;
  int totalPagesLimit = 0;
  int colorPagesLimit = 0;
};
