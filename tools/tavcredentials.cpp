// tavcredentials: writes and checks the stored credentials that the Tavolen filters decrypt with
// the keys of the credential settings file.
#include "common/credentials.h"
#include "common/fatal.h"
#include "common/option_file.h"
#include "common/settings_paths.h"
#include "tools/filter_access.h"
#include "tools/option_file_check.h"
#include "tools/option_root.h"
#include "tools/rekey.h"
#include "tools/site_files.h"
#include "tools/site_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Exit status of every command-line mistake given to FatalError, the 2 that the usage text
// promises for a usage error.
constexpr int kUsageStatus = 2;

// Printed to standard output by help, and to standard error after an unknown command or when no
// command is given at all.
const char kUsage[] =
    "Usage: tavcredentials [--settings FILE] [--option-root DIR] COMMAND [ARGUMENT]\n"
    "\n"
    "Commands:\n"
    "  init [--force] [--legacy-keys]\n"
    "                     write new random keys to the settings file (root:lp, mode 0640);\n"
    "                     --force replaces existing keys (values stored with them no longer\n"
    "                     decrypt; the old keys stay in SETTINGS.bak.N), --legacy-keys\n"
    "                     writes the keys every installation once shared\n"
    "  rekey [--des] [--force]\n"
    "                     new keys, and every stored value in the option files encrypted\n"
    "                     again, all or nothing; backups SETTINGS.bak.N and FILE.bak.N, never\n"
    "                     overwritten; --des also renews the DES key and IV, --force goes on\n"
    "                     past values that do not decrypt\n"
    "  recover            undo a rekey that was interrupted (SETTINGS.new left behind): every\n"
    "                     option file it switched is put back from its FILE.bak.N, the keys\n"
    "                     stay the old ones and its new keys are kept as SETTINGS.bak.N\n"
    "  encrypt            read a value from standard input and print it encrypted for the\n"
    "                     printer option file (AccessCode, UserLoginName, UserLoginPass,\n"
    "                     CustomBoxPassword, JAS_password)\n"
    "  encrypt-login      read a value from standard input and print it encrypted for the job\n"
    "                     options TvUserLoginIDValue and TvUserLoginPasswordValue\n"
    "  decrypt HEX        print the plain text of a stored printer option file value\n"
    "  decrypt-login HEX  print the plain text of a stored login job option\n"
    "  check [FILE...]    check the settings file (readable by others, legacy keys) and the\n"
    "                     printer option files (default: every one under the option root):\n"
    "                     files the filters' user lp cannot read, odd files (FIFOs, devices),\n"
    "                     links and files owned by others than root, their user or lp\n"
    "                     (security problems: the filters refuse them), unknown keys,\n"
    "                     malformed lines, values that cannot be\n"
    "                     decrypted, stored values readable by others\n"
    "\n"
    "Options:\n"
    "  --settings FILE    credential settings file (default $TAVOLEN_CREDENTIALS or\n"
    "                     /etc/tavolen/credentials.conf)\n"
    "  --option-root DIR  directory of the USER/QUEUE.cfg option files (default\n"
    "                     $TAVOLEN_OPTION_ROOT or /usr/share/tavolen)\n"
    "  --help             show this help\n"
    "\n"
    "Exit status: 0 done, 1 failed (value cannot be encrypted or decrypted, problems found,\n"
    "settings unreadable), 2 usage error.\n";

// The parsed command line: settingsPath and optionRoot start at their defaults and options
// override them, name is the first plain word and every later word goes to arguments; runCommand
// checks the three flags against name.
struct Command {
  std::string settingsPath;
  std::string optionRoot;
  std::string name;
  std::vector<std::string> arguments;
  bool force = false;
  bool legacyKeys = false;
  bool des = false;
};

// Options may come before or after the command word, and a repeated option keeps its last value;
// 11 and 14 are the lengths of "--settings=" and "--option-root=", so "--settings=/tmp/k.conf"
// yields "/tmp/k.conf".
Command parseCommandLine(int argc, char **argv) {
  Command command;
  command.settingsPath = credentialSettingsPath();
  command.optionRoot = optionFileRoot();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--settings") {
      // i reached argc: the option was the last word and has no value after it.
      if (++i == argc) throw FatalError("tavcredentials: --settings needs a file\n", kUsageStatus);
      command.settingsPath = argv[i];
    } else if (arg.starts_with("--settings=")) {
      command.settingsPath = arg.substr(11);
    } else if (arg == "--option-root") {
      if (++i == argc) throw FatalError("tavcredentials: --option-root needs a directory\n", kUsageStatus);
      command.optionRoot = argv[i];
    } else if (arg.starts_with("--option-root=")) {
      command.optionRoot = arg.substr(14);
    } else if (arg == "--force") {
      command.force = true;
    } else if (arg == "--legacy-keys") {
      command.legacyKeys = true;
    } else if (arg == "--des") {
      command.des = true;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once, so words after --help, even unknown options, are never looked at.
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
  // The prompt goes to standard error so that standard output carries only the encrypted value;
  // when tcgetattr fails, terminal is cleared so no settings are restored later.
  bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::fputs("Value: ", stderr);
    // TCSAFLUSH also drops anything typed before the prompt appeared.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  } else {
    terminal = false;
  }
  std::string value;
  bool gotLine = static_cast<bool>(std::getline(std::cin, value));
  if (terminal) {
    // Echo comes back even when getline failed; the newline stands in for the Enter the user typed
    // but did not see.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  // A line ended by CR LF keeps no CR, so "secret\r" is encrypted as "secret".
  if (!value.empty() && value.back() == '\r') value.pop_back();
  // End of input before any line, or an empty line, is an error rather than an encrypted empty
  // value.
  if (!gotLine || value.empty()) throw FatalError("tavcredentials: no value on standard input\n");
  return value;
}

// Keys for one scheme; a settings file without them cannot serve the command.
CredentialSettings loadKeys(const Command &command, bool login) {
  CredentialSettings keys = readCredentialSettings(command.settingsPath);
  // login selects the DES pair, otherwise the AES pair; both members must be present, so a file
  // with only DesKey fails for encrypt but serves encrypt-login.
  bool complete = login ? keys.desKey && keys.desIv : keys.aesPassphrase && keys.aesSalt;
  if (!complete)
    throw FatalError("tavcredentials: " + command.settingsPath + " lacks " +
                     (login ? "DesKey and DesIv" : "AesPassphrase and AesSalt") +
                     " (missing, unreadable or malformed)\n");
  return keys;
}

// The count must match exactly; the message only tells zero from one, the two counts the commands
// use.
void expectArguments(const Command &command, size_t count) {
  if (command.arguments.size() != count)
    throw FatalError("tavcredentials: " + command.name + (count ? " takes one argument\n" : " takes no argument\n"),
                     kUsageStatus);
}

// Arguments and keys are checked before the secret is read, so a bad command or settings file
// fails without prompting.
int encryptValue(const Command &command, bool login) {
  expectArguments(command, 0);
  CredentialSettings keys = loadKeys(command, login);
  std::string plain = readSecret();
  std::optional<std::string> hex = login ? encryptLoginOption(plain, keys) : encryptCredential(plain, keys);
  if (!hex) throw FatalError("tavcredentials: the value cannot be encrypted (too long?)\n");
  std::printf("%s\n", hex->c_str());
  return 0;
}

// A hex value that is malformed or was stored with other keys both give the same error here.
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

// Keys another local user can read, or keys every installation shares, make every stored
// value readable to whoever has them.
int checkSettings(const std::string &path) {
  // Returns the number of warnings, each printed to standard output with the path in front; these
  // count as problems for check's exit status.
  int warnings = 0;
  auto warn = [&](const std::string &message) {
    std::printf("%s: %s\n", path.c_str(), message.c_str());
    ++warnings;
  };
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Nothing else can be checked without the file, so this is the only warning.
    warn(std::string("cannot be read: ") + std::strerror(errno) + " (tavcredentials init writes it)");
    return warnings;
  }
  FilterView view = openAsFilters(path, "so the filters decrypt no stored value");
  if (!view.absent && view.file.fd < 0) warn(view.problem);
  // symlink_status, so a leftover .new that is a link, even a dangling one, is reported too.
  if (std::filesystem::exists(std::filesystem::symlink_status(path + ".new")))
    warn("an interrupted rekey left its new keys in " + path + ".new, and the option files it switched decrypt "
         "only with those; fix: tavcredentials recover (puts those files back), then rekey again");
  // Mode bits of the file stat reached, which follows a link to its target.
  if (info.st_mode & S_IROTH) warn("readable by others: anyone can decrypt every stored value (chmod 0640)");
  if (info.st_mode & (S_IWGRP | S_IWOTH)) warn("writable by others than its owner (chmod 0640)");
  // Keys that are missing compare unequal to the legacy ones, so a file without them gives no
  // legacy warning.
  CredentialSettings keys = readCredentialSettings(path);
  if (hasLegacyAesKeys(keys))
    warn("AesPassphrase and AesSalt are the legacy keys every installation shares (tavcredentials rekey)");
  if (hasLegacyDesKeys(keys))
    warn("DesKey and DesIv are the legacy keys every installation shares (tavcredentials rekey --des)");
  return warnings;
}

// One option file, seen as the filters see it: reachable by lp, a regular file, every line one
// they read as meant, no secret readable by others.
int checkFile(const std::string &path, const CredentialSettings &keys, const std::string &settingsPath) {
  // The filters' own rule first: a link or a file of the wrong owner is never read by them.
  struct stat own {};
  // lstat judges a link itself rather than its target; when lstat fails the file goes on to
  // openAsFilters, which reports why.
  if (lstat(path.c_str(), &own) == 0) {
    // A wrong owner or a link ends the check of this file as one problem, without reading it.
    if (std::string why = optionFileOwnerProblem(own, optionFileUser(path)); !why.empty()) {
      std::printf("%s: security problem: %s\n", path.c_str(), why.c_str());
      return 1;
    }
  }
  FilterView view = openAsFilters(path);
  if (view.absent) {
    // An absent file is reported on standard error, not with the findings, and still counts as one
    // problem.
    std::fprintf(stderr, "tavcredentials: cannot read %s: %s\n", path.c_str(), std::strerror(ENOENT));
    return 1;
  }
  if (view.file.fd < 0) {
    std::printf("%s: %s\n", path.c_str(), view.problem.c_str());
    return 1;
  }
  std::string problem;
  // Read errors come back in problem, while the findings gathered before them are still printed
  // below.
  OptionFileReport report = checkOptionFile(view.file.fd, keys, problem);
  int problems = 0;
  for (const OptionFileFinding &finding : report.findings) {
    std::string where;
    // When a value stored under keys kept in a numbered settings backup (after init --force or
    // rekey) decrypts with them, the finding names that backup.
    if (std::optional<std::string> backup = keysBackupThatDecrypts(finding.storedValue, settingsPath))
      where = "; it decrypts with the keys kept in " + *backup;
    std::printf("%s:%d: %s%s\n", path.c_str(), finding.line, finding.message.c_str(), where.c_str());
    ++problems;
  }
  if (!problem.empty()) {
    std::printf("%s: cannot be read: %s\n", path.c_str(), problem.c_str());
    ++problems;
  }
  struct stat info {};
  // fstat on the descriptor the checker read, so the mode is that of the file opened; readability
  // by others only counts when the file holds stored credentials.
  if (fstat(view.file.fd, &info) == 0 && (info.st_mode & S_IROTH) && report.storedCredentials) {
    std::printf("%s: holds stored credentials and is readable by others (chmod 0640)\n", path.c_str());
    ++problems;
  }
  // OK is printed only for a file with no problem at all.
  if (problems == 0) std::printf("%s: OK\n", path.c_str());
  return problems;
}

// Settings warnings and option file problems are summed, then reduced to exit status 1 for any of
// them.
int checkSite(const Command &command) {
  int problems = checkSettings(command.settingsPath);
  // Only the AES keys are required: without them check stops with FatalError before any option
  // file is read.
  CredentialSettings keys = loadKeys(command, false);
  std::vector<std::string> files = command.arguments;
  if (files.empty()) {
    for (const OptionDirectory &directory : listOptionFiles(command.optionRoot)) {
      std::vector<std::string> names = directory.files;
      // Odd entries such as FIFOs and devices are listed too, so checkFile reports them instead of
      // skipping them silently.
      names.insert(names.end(), directory.odd.begin(), directory.odd.end());
      // Sorted names give a stable order within each directory.
      std::sort(names.begin(), names.end());
      for (const std::string &name : names) {
        std::string path = directory.path + "/" + name;
        files.push_back(path);
      }
    }
  }
  for (const std::string &path : files) problems += checkFile(path, keys, command.settingsPath);
  return problems == 0 ? 0 : 1;
}

int initSettings(const Command &command) {
  expectArguments(command, 0);
  namespace fs = std::filesystem;
  fs::path settings(command.settingsPath);
  // A bare file name such as "keys.conf" has an empty parent, so its directory is ".".
  std::string dirPath = settings.parent_path().empty() ? "." : settings.parent_path().string();
  std::string name = settings.filename().string();
  // The filters (group lp) must be able to pass through the directory, whatever the umask.
  std::error_code ignored;
  // The mode is set only on a directory created here, not on one that already existed.
  if (!fs::exists(dirPath) && fs::create_directories(dirPath, ignored)) chmod(dirPath.c_str(), 0755);
  FileDescriptor dir = openDirectory(dirPath);
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW: any entry under that name, including a link, counts as existing settings.
  if (fstatat(dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!command.force)
      throw FatalError("tavcredentials: " + command.settingsPath +
                       " exists and its keys decrypt the stored values; rekey gives new keys and keeps "
                       "them, init --force replaces the keys (keeping the old ones in a numbered backup)\n");
    // The old keys go to a numbered backup that nothing overwrites: they may be the only ones
    // that decrypt the stored values.
    if (std::optional<std::string> old = readRegularFileAt(dir.fd, name, command.settingsPath)) {
      // nextBackupNumber picks a number after the existing backups, so earlier backups stay
      // untouched.
      int number = nextBackupNumber(dir.fd, name, command.settingsPath);
      writeNewFileAt(dir.fd, backupName(name, number), *old, backupName(command.settingsPath, number));
      std::fprintf(stderr, "WARNING: values stored with the old keys no longer decrypt; the old keys are in %s\n",
                   backupName(command.settingsPath, number).c_str());
    }
  }
  // Keys are generated only at this point, after every earlier check has passed.
  replaceFileAt(dir.fd, name, settingsFileText(command.legacyKeys ? legacySiteKeys() : randomSiteKeys()),
                command.settingsPath);
  if (command.legacyKeys)
    std::fprintf(stderr, "WARNING: %s holds the legacy keys every installation shares: whoever has them can "
                         "decrypt the stored values (tavcredentials rekey replaces them)\n",
                 command.settingsPath.c_str());
  // The result line goes to standard output, the warnings above to standard error.
  std::printf("%s: new %skeys\n", command.settingsPath.c_str(), command.legacyKeys ? "(legacy) " : "");
  return 0;
}

int rekeyValues(const Command &command) {
  expectArguments(command, 0);
  // rekeySite does the whole rekey; its return value becomes the exit status.
  return rekeySite({command.settingsPath, command.optionRoot, command.des, command.force});
}

// help is served before the flag checks, so "--force help" still prints the usage.
int runCommand(const Command &command) {
  if (command.name == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool initOrRekey = command.name == "init" || command.name == "rekey";
  // Flags are checked before dispatch: "check --force" is a usage error, status 2, instead of
  // being ignored.
  if ((command.force && !initOrRekey) || (command.legacyKeys && command.name != "init") ||
      (command.des && command.name != "rekey"))
    throw FatalError("tavcredentials: --force belongs to init and rekey, --legacy-keys to init, --des to rekey\n",
                     kUsageStatus);
  if (command.name == "encrypt") return encryptValue(command, false);
  if (command.name == "encrypt-login") return encryptValue(command, true);
  if (command.name == "decrypt") return decryptValue(command, false);
  if (command.name == "decrypt-login") return decryptValue(command, true);
  if (command.name == "check") return checkSite(command);
  if (command.name == "init") return initSettings(command);
  if (command.name == "rekey") return rekeyValues(command);
  if (command.name == "recover") {
    expectArguments(command, 0);
    // des and force are passed false: the check above has already rejected both flags for recover.
    return recoverRekey({command.settingsPath, command.optionRoot, false, false});
  }
  // An empty name means no command was given, so only the usage is shown.
  throw FatalError(command.name.empty() ? std::string(kUsage)
                                        : "tavcredentials: unknown command " + command.name + "\n" + kUsage,
                   kUsageStatus);
}

}  // namespace

// Every FatalError, from parsing or from a command, ends here with its message on standard error
// and its own status as the exit status.
int main(int argc, char **argv) {
  try {
    return runCommand(parseCommandLine(argc, argv));
  } catch (const FatalError &error) {
    std::fputs(error.what(), stderr);
    return error.status;
  }
}
