#include "tools/rekey.h"

#include "common/fatal.h"
#include "tools/option_file_check.h"
#include "tools/option_root.h"
#include "tools/site_files.h"
#include "tools/site_keys.h"

#include <cstdio>
#include <filesystem>

namespace {

// One line: NAME=VALUE as the filters split it (leading "=" skipped, first "=" after the name).
std::string reencryptLine(const std::string &line, const CredentialSettings &oldKeys,
                          const CredentialSettings &newKeys, bool &failed) {
  size_t start = line.find_first_not_of('=');
  size_t equals = start == std::string::npos ? std::string::npos : line.find('=', start);
  if (equals == std::string::npos || !isStoredCredentialKey(line.substr(start, equals - start))) return line;
  size_t pieceStart = line.find_first_not_of(';', equals + 1);
  if (pieceStart == std::string::npos) return line;  // empty: read as absent
  size_t pieceEnd = line.find(';', pieceStart);
  if (pieceEnd == std::string::npos) pieceEnd = line.size();
  std::optional<std::string> plain = decryptCredential(line.substr(pieceStart, pieceEnd - pieceStart), oldKeys);
  if (!plain) {
    failed = true;
    return line;
  }
  std::optional<std::string> cipher = encryptCredential(*plain, newKeys);
  if (!cipher) throw FatalError("tavcredentials: a stored value cannot be encrypted with the new keys\n");
  return line.substr(0, pieceStart) + *cipher + line.substr(pieceEnd);
}

struct PlannedFile {
  int dir;
  std::string name;
  std::string path;
  std::string oldText;
  std::string newText;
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

int rekeySite(const RekeyRequest &request) {
  namespace fs = std::filesystem;
  fs::path settings(request.settingsPath);
  std::string settingsDirPath = settings.parent_path().empty() ? "." : settings.parent_path().string();
  std::string settingsName = settings.filename().string();
  FileDescriptor settingsDir = openDirectory(settingsDirPath);
  std::optional<std::string> oldSettings = readRegularFileAt(settingsDir.fd, settingsName, request.settingsPath);
  CredentialSettings oldKeys = readCredentialSettings(request.settingsPath);
  if (!oldSettings || !oldKeys.aesPassphrase || !oldKeys.aesSalt)
    throw FatalError("tavcredentials: " + request.settingsPath +
                     " lacks AesPassphrase and AesSalt (missing, unreadable or malformed); nothing to rekey\n");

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
    for (const std::string &name : directory.files) {
      std::string path = directory.path + "/" + name;
      std::optional<std::string> text = readRegularFileAt(directory.dir.fd, name, path);
      if (!text) continue;
      std::vector<int> failedLines;
      std::string newText = reencryptOptionFile(*text, oldKeys, newKeys, failedLines);
      for (int line : failedLines)
        std::fprintf(stderr, "%s:%d: the stored value does not decrypt with the keys of %s%s\n", path.c_str(), line,
                     request.settingsPath.c_str(), request.force ? "; left as it is" : "");
      undecryptable = undecryptable || !failedLines.empty();
      if (newText != *text) planned.push_back({directory.dir.fd, name, path, *text, newText});
    }
  }
  if (undecryptable && !request.force)
    throw FatalError("tavcredentials: nothing changed; correct those values, or rekey --force to leave them as "
                     "they are\n");

  replaceFileAt(settingsDir.fd, settingsName + ".bak", *oldSettings, request.settingsPath + ".bak");
  replaceFileAt(settingsDir.fd, settingsName, settingsFileText(newKeys), request.settingsPath);
  std::printf("%s: new keys (the old ones are in %s.bak)\n", request.settingsPath.c_str(),
              request.settingsPath.c_str());
  for (const PlannedFile &file : planned) {
    replaceFileAt(file.dir, file.name + ".bak", file.oldText, file.path + ".bak");
    replaceFileAt(file.dir, file.name, file.newText, file.path);
    std::printf("%s: re-encrypted (the old file is %s.bak)\n", file.path.c_str(), file.path.c_str());
  }
  if (request.renewDes)
    std::fprintf(stderr, "WARNING: new DES key and IV: encrypt the login job options (TvUserLoginIDValue, "
                         "TvUserLoginPasswordValue) again with encrypt-login\n");
  return 0;
}
