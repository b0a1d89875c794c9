#include "tools/rekey.h"

#include "common/fatal.h"
#include "tools/option_file_check.h"
#include "tools/option_root.h"
#include "tools/site_files.h"
#include "tools/site_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>

namespace {

// Where the stored value of a credential line lies: NAME=VALUE as the filters split it (leading
// "=" skipped, first "=" after the name), the value's first piece up to its ";". None for
// other lines and empty values.
std::optional<std::pair<size_t, size_t>> storedPiece(const std::string &line) {
  size_t start = line.find_first_not_of('=');
  size_t equals = start == std::string::npos ? std::string::npos : line.find('=', start);
  if (equals == std::string::npos || !isStoredCredentialKey(line.substr(start, equals - start))) return std::nullopt;
  size_t pieceStart = line.find_first_not_of(';', equals + 1);
  if (pieceStart == std::string::npos) return std::nullopt;  // empty: read as absent
  size_t pieceEnd = line.find(';', pieceStart);
  if (pieceEnd == std::string::npos) pieceEnd = line.size();
  return std::make_pair(pieceStart, pieceEnd);
}

std::string reencryptLine(const std::string &line, const CredentialSettings &oldKeys,
                          const CredentialSettings &newKeys, bool &failed) {
  std::optional<std::pair<size_t, size_t>> piece = storedPiece(line);
  if (!piece) return line;
  auto [pieceStart, pieceEnd] = *piece;
  std::optional<std::string> plain = decryptCredential(line.substr(pieceStart, pieceEnd - pieceStart), oldKeys);
  if (!plain) {
    failed = true;
    return line;
  }
  std::optional<std::string> cipher = encryptCredential(*plain, newKeys);
  if (!cipher) throw FatalError("tavcredentials: a stored value cannot be encrypted with the new keys\n");
  return line.substr(0, pieceStart) + *cipher + line.substr(pieceEnd);
}

// The stored value of line number (1-based) of text.
std::string storedValueOfLine(const std::string &text, int number) {
  size_t pos = 0;
  for (int n = 1; n < number && pos != std::string::npos; ++n) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  if (pos == std::string::npos) return "";
  std::string line = text.substr(pos, text.find('\n', pos) == std::string::npos ? std::string::npos
                                                                                : text.find('\n', pos) - pos);
  std::optional<std::pair<size_t, size_t>> piece = storedPiece(line);
  return piece ? line.substr(piece->first, piece->second - piece->first) : "";
}

// The settings file's folder, opened, and its name there.
struct SettingsFolder {
  FileDescriptor dir;
  std::string name;
};

SettingsFolder settingsFolder(const std::string &settingsPath) {
  std::filesystem::path settings(settingsPath);
  return {openDirectory(settings.parent_path().empty() ? "." : settings.parent_path().string()),
          settings.filename().string()};
}

struct PlannedFile {
  int dir;
  std::string name;
  std::string path;
  std::string oldText;
  std::string newText;
};

// What one run of rekey has done so far, to be undone when a later step fails.
class SiteChange {
 public:
  // The backup NAME.bak.N and the replacement NAME.new beside the file.
  // The settings file first, then the option files.
  void stage(const PlannedFile &file, int number) {
    number_ = number;
    writeNewFileAt(file.dir, backupName(file.name, number), file.oldText, backupName(file.path, number));
    backups_.push_back({file.dir, backupName(file.name, number), backupName(file.path, number)});
    stageFileAt(file.dir, file.name, file.newText, file.path);
    staged_.push_back(&file);
  }
  void commit(const PlannedFile &file) {
    commitFileAt(file.dir, file.name, file.path);
    committed_.push_back(&file);
  }
  // Puts every switched file back, removes the replacements and the backups of this run (those
  // of files that could not be put back stay), and says what the administrator must mend.
  std::string undo() {
    std::string report;
    std::vector<std::string> keep;
    for (const PlannedFile *file : committed_) {
      try {
        replaceFileAt(file->dir, file->name, file->oldText, file->path);
      } catch (const FatalError &error) {
        report += error.what();
        report += "tavcredentials: " + file->path + " is left re-encrypted; its old text is in its backup\n";
        keep.push_back(file->path);
      }
    }
    // A file that stays on the new keys needs them: they are kept beside the settings file.
    if (!keep.empty() && !staged_.empty()) {
      const PlannedFile &settings = *staged_.front();
      std::string kept = settings.name + ".rekey." + std::to_string(number_);
      try {
        writeNewFileAt(settings.dir, kept, settings.newText, settings.path + ".rekey." + std::to_string(number_));
        report += "tavcredentials: the keys of those files are in " + settings.path + ".rekey." +
                  std::to_string(number_) + "\n";
      } catch (const FatalError &error) {
        report += error.what();
      }
    }
    for (const PlannedFile *file : staged_) removeFileAt(file->dir, file->name + ".new");
    for (const Backup &backup : backups_) {
      bool needed = false;
      for (const std::string &path : keep) needed = needed || backup.shownPath.starts_with(path + ".bak.");
      if (!needed) removeFileAt(backup.dir, backup.name);
    }
    return report.empty() ? "tavcredentials: nothing changed\n" : report;
  }

 private:
  struct Backup {
    int dir;
    std::string name;
    std::string shownPath;
  };
  std::vector<Backup> backups_;
  std::vector<const PlannedFile *> staged_;
  std::vector<const PlannedFile *> committed_;
  int number_ = 0;
};

}  // namespace

std::string reencryptOptionFile(const std::string &text, const CredentialSettings &oldKeys,
                                const CredentialSettings &newKeys, std::vector<int> &failedLines) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (int number = 1; pos < text.size(); ++number) {
    size_t end = text.find('\n', pos);
    size_t lineEnd = end == std::string::npos ? text.size() : end;
    bool failed = false;
    out += reencryptLine(text.substr(pos, lineEnd - pos), oldKeys, newKeys, failed);
    if (failed) failedLines.push_back(number);
    if (end == std::string::npos) break;
    out += '\n';
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> settingsBackups(const std::string &settingsPath) {
  namespace fs = std::filesystem;
  fs::path settings(settingsPath);
  std::string dirPath = settings.parent_path().empty() ? "." : settings.parent_path().string();
  std::string prefix = settings.filename().string() + ".bak.";
  std::vector<std::pair<long, std::string>> found;
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(dirPath, error)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    found.emplace_back(std::stol(digits), (fs::path(dirPath) / name).string());
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::string> paths;
  for (auto &[number, path] : found) paths.push_back(std::move(path));
  return paths;
}

std::optional<std::string> keysBackupThatDecrypts(const std::string &storedValue, const std::string &settingsPath) {
  if (storedValue.empty()) return std::nullopt;
  std::vector<std::string> candidates = settingsBackups(settingsPath);
  // The new keys of an interrupted rekey, for the files it had switched already.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(settingsPath + ".new")))
    candidates.insert(candidates.begin(), settingsPath + ".new");
  for (const std::string &backup : candidates) {
    CredentialSettings keys = readCredentialSettings(backup);
    if (keys.aesPassphrase && keys.aesSalt && decryptCredential(storedValue, keys)) return backup;
  }
  return std::nullopt;
}

int rekeySite(const RekeyRequest &request) {
  SettingsFolder folder = settingsFolder(request.settingsPath);
  const FileDescriptor &settingsDir = folder.dir;
  const std::string &settingsName = folder.name;
  std::optional<std::string> oldSettings = readRegularFileAt(settingsDir.fd, settingsName, request.settingsPath);
  CredentialSettings oldKeys = readCredentialSettings(request.settingsPath);
  if (!oldSettings || !oldKeys.aesPassphrase || !oldKeys.aesSalt)
    throw FatalError("tavcredentials: " + request.settingsPath +
                     " lacks AesPassphrase and AesSalt (missing, unreadable or malformed); nothing to rekey\n");

  // The new keys of an interrupted run may be all that decrypts the files it switched: they are
  // never overwritten here (stageFileAt would), only recover puts them aside.
  if (readRegularFileAt(settingsDir.fd, settingsName + ".new", request.settingsPath + ".new"))
    throw FatalError("tavcredentials: an interrupted rekey left " + request.settingsPath +
                     ".new; nothing changed; run tavcredentials recover first, then rekey again\n");

  CredentialSettings newKeys = randomSiteKeys();
  if (!request.renewDes && oldKeys.desKey && oldKeys.desIv) {
    newKeys.desKey = oldKeys.desKey;
    newKeys.desIv = oldKeys.desIv;
  }

  // Every file is read and re-encrypted in memory first: a value that does not decrypt stops
  // the run before anything is written.
  std::vector<OptionDirectory> directories = listOptionFiles(request.optionRoot);
  std::vector<PlannedFile> planned;
  bool undecryptable = false;
  for (const OptionDirectory &directory : directories) {
    for (const std::string &name : directory.odd)
      std::fprintf(stderr, "WARNING: %s/%s is not a regular file (a link?): left alone; values stored behind it "
                           "will not decrypt with the new keys\n", directory.path.c_str(), name.c_str());
    for (const std::string &name : directory.files) {
      std::string path = directory.path + "/" + name;
      std::optional<std::string> text = readRegularFileAt(directory.dir.fd, name, path);
      if (!text) continue;
      std::vector<int> failedLines;
      std::string newText = reencryptOptionFile(*text, oldKeys, newKeys, failedLines);
      for (int line : failedLines) {
        std::fprintf(stderr, "%s:%d: the stored value does not decrypt with the keys of %s%s\n", path.c_str(), line,
                     request.settingsPath.c_str(), request.force ? "; left as it is" : "");
        if (std::optional<std::string> backup = keysBackupThatDecrypts(storedValueOfLine(*text, line), request.settingsPath))
          std::fprintf(stderr, "%s:%d: it decrypts with the keys kept in %s\n", path.c_str(), line, backup->c_str());
      }
      undecryptable = undecryptable || !failedLines.empty();
      if (newText != *text) planned.push_back({directory.dir.fd, name, path, *text, newText});
    }
  }
  if (undecryptable && !request.force)
    throw FatalError("tavcredentials: nothing changed; correct those values, or rekey --force to leave them as "
                     "they are\n");

  // All or nothing: first every backup and every replacement is written beside its file, then
  // the option files are switched and the keys last, so no value is ever left behind on keys
  // that are gone. Any failure undoes what this run did.
  // One number for the run, past every backup there is: a leftover (or a name a user made up)
  // never stands in the way, and the keys of SETTINGS.bak.N decrypt every FILE.bak.N.
  int number = nextBackupNumber(settingsDir.fd, settingsName, request.settingsPath);
  for (const PlannedFile &file : planned) number = std::max(number, nextBackupNumber(file.dir, file.name, file.path));
  SiteChange change;
  PlannedFile settingsFile{settingsDir.fd, settingsName, request.settingsPath, *oldSettings, settingsFileText(newKeys)};
  try {
    change.stage(settingsFile, number);
    for (const PlannedFile &file : planned) change.stage(file, number);
    for (const PlannedFile &file : planned) change.commit(file);
    change.commit(settingsFile);
  } catch (const FatalError &error) {
    std::string undone = change.undo();
    throw FatalError(std::string(error.what()) + undone);
  }
  std::string settingsBackup = backupName(request.settingsPath, number);
  std::printf("%s: new keys (the old ones are in %s)\n", request.settingsPath.c_str(), settingsBackup.c_str());
  for (const PlannedFile &file : planned)
    std::printf("%s: re-encrypted (the old file is %s)\n", file.path.c_str(), backupName(file.path, number).c_str());
  if (request.renewDes)
    std::fprintf(stderr, "WARNING: new DES key and IV: encrypt the login job options (TvUserLoginIDValue, "
                         "TvUserLoginPasswordValue) again with encrypt-login\n");
  return 0;
}

int recoverRekey(const RekeyRequest &request) {
  SettingsFolder folder = settingsFolder(request.settingsPath);
  const FileDescriptor &settingsDir = folder.dir;
  const std::string &settingsName = folder.name;
  const std::string stagedName = settingsName + ".new", stagedPath = request.settingsPath + ".new";
  if (!readRegularFileAt(settingsDir.fd, stagedName, stagedPath)) {
    std::printf("%s: no interrupted rekey to recover\n", request.settingsPath.c_str());
    return 0;
  }
  // The run backed up the keys first, under the number it gave every backup: the newest.
  const int number = nextBackupNumber(settingsDir.fd, settingsName, request.settingsPath) - 1;
  if (number < 1 || !readRegularFileAt(settingsDir.fd, backupName(settingsName, number),
                                       backupName(request.settingsPath, number)))
    throw FatalError("tavcredentials: " + stagedPath + " has no backup of the keys beside it (" +
                     request.settingsPath + ".bak.N); nothing changed\n");

  // Every file the run switched differs from its backup of that run: it gets its old text back,
  // which the keys (never switched before the files) decrypt. Staged files go. Run again after
  // an interruption, this finds the files already put back equal to their backups.
  for (const OptionDirectory &directory : listOptionFiles(request.optionRoot)) {
    for (const std::string &name : directory.files) {
      const std::string path = directory.path + "/" + name;
      std::optional<std::string> old = readRegularFileAt(directory.dir.fd, backupName(name, number), backupName(path, number));
      std::optional<std::string> now = readRegularFileAt(directory.dir.fd, name, path);
      if (old && now && *old != *now) {
        replaceFileAt(directory.dir.fd, name, *old, path);
        std::printf("%s: put back as it was before the rekey (%s)\n", path.c_str(), backupName(path, number).c_str());
      }
      removeFileAt(directory.dir.fd, name + ".new");
    }
  }
  // The interrupted run's keys are kept as a numbered backup, never removed.
  const int kept = nextBackupNumber(settingsDir.fd, settingsName, request.settingsPath);
  if (renameat(settingsDir.fd, stagedName.c_str(), settingsDir.fd, backupName(settingsName, kept).c_str()) != 0)
    throw FatalError("tavcredentials: cannot rename " + stagedPath + ": " + std::strerror(errno) + "\n");
  fsync(settingsDir.fd);
  std::printf("%s: keys unchanged, every stored value decrypts with them again; the interrupted rekey's keys "
              "are kept in %s; run rekey again for new keys\n",
              request.settingsPath.c_str(), backupName(request.settingsPath, kept).c_str());
  return 0;
}
