// tavcredentials: writes and checks the stored credentials that the Tavolen filters decrypt with
// the keys of the credential settings file.
#include "common/credentials.h"
#include "common/fatal.h"
#include "tools/option_file_check.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kUsageStatus = 2;

const char kUsage[] =
    "Usage: tavcredentials [--settings FILE] COMMAND [ARGUMENT]\n"
    "\n"
    "Commands:\n"
    "  encrypt            read a value from standard input and print it encrypted for the\n"
    "                     printer option file (AccessCode, UserLoginName, UserLoginPass,\n"
    "                     CustomBoxPassword, JAS_password)\n"
    "  encrypt-login      read a value from standard input and print it encrypted for the job\n"
    "                     options TvUserLoginIDValue and TvUserLoginPasswordValue\n"
    "  decrypt HEX        print the plain text of a stored printer option file value\n"
    "  decrypt-login HEX  print the plain text of a stored login job option\n"
    "  check FILE         check a printer option file: unknown keys, malformed lines, values\n"
    "                     that cannot be decrypted\n"
    "\n"
    "Options:\n"
    "  --settings FILE    credential settings file (default $TAVOLEN_CREDENTIALS or\n"
    "                     /etc/tavolen/credentials.conf)\n"
    "  --help             show this help\n"
    "\n"
    "Exit status: 0 done, 1 failed (value cannot be encrypted or decrypted, problems found,\n"
    "settings unreadable), 2 usage error.\n";

struct Command {
  std::string settingsPath;
  std::string name;
  std::vector<std::string> arguments;
};

Command parseCommandLine(int argc, char **argv) {
  Command command;
  command.settingsPath = credentialSettingsPath();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--settings") {
      if (++i == argc) throw FatalError("tavcredentials: --settings needs a file\n", kUsageStatus);
      command.settingsPath = argv[i];
    } else if (arg.starts_with("--settings=")) {
      command.settingsPath = arg.substr(11);
    } else if (arg == "--help" || arg == "-h") {
      command.name = "help";
      return command;
    } else if (arg.starts_with("-") && arg != "-") {
      throw FatalError("tavcredentials: unknown option " + arg + "\n", kUsageStatus);
    } else if (command.name.empty()) {
      command.name = arg;
    } else {
      command.arguments.push_back(arg);
    }
  }
  return command;
}

// The value to encrypt: one line of standard input, read without echo from a terminal, so the
// secret never appears on a command line or in a process listing.
std::string readSecret() {
  bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs("Value: ", stderr);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  } else {
    terminal = false;
  }
  std::string value;
  bool gotLine = static_cast<bool>(std::getline(std::cin, value));
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (!gotLine || value.empty()) throw FatalError("tavcredentials: no value on standard input\n");
  return value;
}

// Keys for one scheme; a settings file without them cannot serve the command.
CredentialSettings loadKeys(const Command &command, bool login) {
  CredentialSettings keys = readCredentialSettings(command.settingsPath);
  bool complete = login ? keys.desKey && keys.desIv : keys.aesPassphrase && keys.aesSalt;
  if (!complete)
    throw FatalError("tavcredentials: " + command.settingsPath + " lacks " +
                     (login ? "DesKey and DesIv" : "AesPassphrase and AesSalt") +
                     " (missing, unreadable or malformed)\n");
  return keys;
}

void expectArguments(const Command &command, size_t count) {
  if (command.arguments.size() != count)
    throw FatalError("tavcredentials: " + command.name + (count ? " takes one argument\n" : " takes no argument\n"),
                     kUsageStatus);
}

int encryptValue(const Command &command, bool login) {
  expectArguments(command, 0);
  CredentialSettings keys = loadKeys(command, login);
  std::string plain = readSecret();
  std::optional<std::string> hex = login ? encryptLoginOption(plain, keys) : encryptCredential(plain, keys);
  if (!hex) throw FatalError("tavcredentials: the value cannot be encrypted (too long?)\n");
  std::printf("%s\n", hex->c_str());
  return 0;
}

int decryptValue(const Command &command, bool login) {
  expectArguments(command, 1);
  CredentialSettings keys = loadKeys(command, login);
  const std::string &hex = command.arguments[0];
  std::optional<std::string> plain = login ? decryptLoginOption(hex, keys) : decryptCredential(hex, keys);
  if (!plain)
    throw FatalError("tavcredentials: the value does not decrypt with the keys of " + command.settingsPath + "\n");
  std::printf("%s\n", plain->c_str());
  return 0;
}

int checkFile(const Command &command) {
  expectArguments(command, 1);
  CredentialSettings keys = loadKeys(command, false);
  const std::string &path = command.arguments[0];
  std::vector<OptionFileFinding> findings = checkOptionFile(path, keys);
  for (const OptionFileFinding &finding : findings)
    std::printf("%s:%d: %s\n", path.c_str(), finding.line, finding.message.c_str());
  if (findings.empty()) std::printf("%s: OK\n", path.c_str());
  return findings.empty() ? 0 : 1;
}

int runCommand(const Command &command) {
  if (command.name == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.name == "encrypt") return encryptValue(command, false);
  if (command.name == "encrypt-login") return encryptValue(command, true);
  if (command.name == "decrypt") return decryptValue(command, false);
  if (command.name == "decrypt-login") return decryptValue(command, true);
  if (command.name == "check") return checkFile(command);
  throw FatalError(command.name.empty() ? std::string(kUsage)
                                        : "tavcredentials: unknown command " + command.name + "\n" + kUsage,
                   kUsageStatus);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return runCommand(parseCommandLine(argc, argv));
  } catch (const FatalError &error) {
    std::fputs(error.what(), stderr);
    return error.status;
  }
}
