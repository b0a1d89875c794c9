/*
 * Finds per-user, per-queue option files under the option root and reads NAME=VALUE lines from
 * them or from other settings files. Every read goes through readSettingsLines, which hands capped
 * lines one by one to a visitor until the visitor says stop. Option files must be regular files,
 * not symbolic links, and owned by root, lp or their user. takeOptionFileSnapshot reads one whole
 * file once; readOptionFileValue then answers from that snapshot, or else reopens the file for
 * each name, and keeps the value's first semicolon piece.
 */
#include "common/option_file.h"

#include "common/job_host.h"

#include "common/escape.h"
#include "common/fatal.h"
#include "common/handles.h"
#include "common/settings_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// User and queue become path components, so an empty name, ".", ".." or any slash is refused
// before a path is built.
bool safePathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// NAME is the text before the first "=" after the line's leading "="s; VALUE the rest. True
// when NAME is name, with the value (possibly empty) in value.
bool lineValue(std::string_view line, std::string_view name, std::string_view &value) {
  // Leading "="s are skipped: in "==A=1=2" NAME is "A" and VALUE is "1=2". A line of only "="s, or
  // one with no further "=", matches nothing.
  size_t start = line.find_first_not_of('=');
  if (start == std::string_view::npos) return false;
  size_t equals = line.find('=', start);
  if (equals == std::string_view::npos || line.substr(start, equals - start) != name) return false;
  value = line.substr(equals + 1);
  return true;
}

}  // namespace

OptionFile optionFileOf(std::string_view user, std::string_view queue) {
  return {std::string(user), std::string(queue), optionFileRoot(), nullptr};
}

std::optional<std::string> optionFilePath(const OptionFile &file) {
  if (!safePathComponent(file.user) || !safePathComponent(file.queue)) return std::nullopt;
  std::string path = file.root;
  path += '/';
  path += file.user;
  path += '/';
  path += file.queue;
  path += ".cfg";
  // A path over 255 bytes is treated like an unsafe name: there is no option file at all.
  if (path.size() > 255) return std::nullopt;
  return path;
}

std::optional<std::string> optionFilePath(std::string_view user, std::string_view queue) {
  return optionFilePath(optionFileOf(user, queue));
}

namespace {

int openRegularFile(const std::string &path, int flags, std::string &problem) {
  problem.clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO placed at the path; the type checks below
  // then refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags);
  if (fd < 0) {
    if (errno == ELOOP && (flags & O_NOFOLLOW))
      problem = "it is a symbolic link, which is never followed (put the file itself there)";
    else if (errno != ENOENT && errno != ENOTDIR)
      problem = std::strerror(errno);
    return -1;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "Not a regular file";
  }
  if (!problem.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

uid_t uidOf(const char *user) {
  const passwd *entry = getpwnam(user);
  return entry ? entry->pw_uid : static_cast<uid_t>(-1);
}

}  // namespace

int openSettingsFile(const std::string &path, std::string &problem) { return openRegularFile(path, 0, problem); }

std::string optionFileOwnerProblem(const struct stat &info, std::string_view user) {
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link, which is never followed (put the file itself there)";
  const uid_t owner = info.st_uid;
  // Root and lp may own any user's file; otherwise only the uid of the named user is accepted.
  if (owner == 0 || owner == uidOf("lp")) return "";
  const std::string name(user);
  if (!name.empty() && owner == uidOf(name.c_str())) return "";
  const passwd *entry = getpwuid(owner);
  return "it belongs to " + (entry ? std::string(entry->pw_name) : "uid " + std::to_string(owner)) +
         ", not to root, " + (name.empty() ? std::string("its user") : name) +
         " or lp, so it is not used (fix: chown " + (name.empty() ? std::string("USER") : name) + " on it, or remove it)";
}

int openOptionFile(const OptionFile &file, const std::string &path, std::string &problem) {
  // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP, which is reported as a link
  // rather than followed.
  int fd = openRegularFile(path, O_NOFOLLOW, problem);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else {
    // Ownership is checked on the opened descriptor, so the file actually read is the one judged.
    problem = optionFileOwnerProblem(info, file.user);
  }
  if (!problem.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool readSettingsLines(int fd, const std::function<bool(std::string_view)> &visit, std::string &problem) {
  problem.clear();
  std::string line;  // the held part of the current line
  line.reserve(kSettingsLineBytes);
  bool pending = false;  // bytes of a line without its line end yet
  char block[16384];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = std::strerror(errno);
      return false;
    }
    // At the end of the file a last line without its line end is still a line.
    const bool end = n == 0;
    size_t pos = 0;
    // At end of file the loop runs once more while a line is pending, with left = 0, so the last
    // line is visited even without a line end.
    while (pos < static_cast<size_t>(n) || (end && pending)) {
      const char *from = block + pos;
      size_t left = static_cast<size_t>(n) - pos;
      const char *newline = static_cast<const char *>(std::memchr(from, '\n', left));
      // Blocks "A=1\nB" and "=2\n" visit "A=1", hold "B", then visit "B=2".
      size_t length = newline ? static_cast<size_t>(newline - from) : left;
      // Bytes past kSettingsLineBytes are dropped but still consumed up to the line end, so an
      // overlong line is visited cut and the next line still starts in the right place.
      line.append(from, std::min(length, kSettingsLineBytes - line.size()));
      pos += length;
      if (!newline && !end) {
        pending = true;
        break;
      }
      pos += newline ? 1 : 0;
      pending = false;
      // A visitor returning false ends the read early; that counts as success, not as a problem.
      if (!visit(line)) return true;
      line.clear();
    }
    if (end) return true;
  }
}

namespace {

std::optional<std::string> lookupOpenFile(int fd, std::string_view name, std::string &problem) {
  std::optional<std::string> found;
  // The first line whose NAME matches decides: an empty value there gives no value, even when a
  // later line has one.
  auto firstMatch = [&](std::string_view line) {
    std::string_view value;
    if (!lineValue(line, name, value)) return true;
    if (!value.empty()) found = std::string(value);
    return false;
  };
  if (!readSettingsLines(fd, firstMatch, problem)) return std::nullopt;
  return found;
}

}  // namespace

std::optional<std::string> lookupSettingsFile(const std::string &path, std::string_view name, std::string &problem) {
  // An absent file gives no value and leaves problem empty; a file that exists but cannot be used
  // leaves its reason in problem.
  FileDescriptor file{openSettingsFile(path, problem)};
  if (file.fd < 0) return std::nullopt;
  return lookupOpenFile(file.fd, name, problem);
}

void takeOptionFileSnapshot(OptionFile &file, const JobHost &host) {
  // The snapshot is set even when the path is refused or the file is absent, so later lookups
  // answer from an empty snapshot without reading the file again.
  auto snapshot = std::make_shared<OptionFileSnapshot>();
  if (auto path = optionFilePath(file)) {
    std::string problem;
    FileDescriptor fd{openOptionFile(file, *path, problem)};
    size_t held = 0;
    bool cut = false;
    if (fd.fd >= 0) {
      readSettingsLines(
          fd.fd,
          [&](std::string_view line) {
            const size_t start = line.find_first_not_of('=');
            const size_t equals = start == std::string_view::npos ? start : line.find('=', start);
            // Lines without a NAME= part are skipped and do not count toward the byte limit.
            if (equals == std::string_view::npos) return true;
            // The limit counts line bytes without their line ends. The line that would pass
            // kSnapshotBytes and every line after it are left out, and the cut is reported once.
            if (held + line.size() > kSnapshotBytes) {
              cut = true;
              return false;
            }
            held += line.size();
            snapshot->values.emplace(std::string(line.substr(start, equals - start)),
                                     std::string(line.substr(equals + 1)));
            return true;
          },
          problem);
    }
    // A problem ends the job, but an absent file leaves problem empty and only leaves the snapshot
    // empty.
    if (!problem.empty())
      throw FatalError("ERROR: Unable to read printer option file " + *path + ": " + problem + "\n");
    if (cut)
      logLine(host, LogLevel::Warning, "Printer option file %s is larger than %zu bytes; the rest is not read",
              escapeForLog(*path).c_str(), kSnapshotBytes);
  }
  file.snapshot = std::move(snapshot);
}

std::optional<std::string> lookupOptionFile(const OptionFile &file, const std::string &path, std::string_view name) {
  std::string problem;
  std::optional<std::string> value;
  FileDescriptor fd{openOptionFile(file, path, problem)};
  if (fd.fd >= 0) value = lookupOpenFile(fd.fd, name, problem);
  if (!problem.empty()) throw FatalError("ERROR: Unable to read printer option file " + path + ": " + problem + "\n");
  return value;
}

std::string optionFileUser(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // The user is the name of the file's parent directory: "/root/alice/q.cfg" gives "alice", and a
  // path without "/" gives an empty user.
  const size_t start = path.rfind('/', slash == 0 ? 0 : slash - 1);
  return std::string(path.substr(start == std::string_view::npos ? 0 : start + 1,
                                 slash - (start == std::string_view::npos ? 0 : start + 1)));
}

std::optional<std::string> lookupOptionFile(const std::string &path, std::string_view name) {
  // Only the user matters to the owner check, so root and queue are left empty here.
  return lookupOptionFile(OptionFile{optionFileUser(path), "", "", nullptr}, path, name);
}

std::optional<std::string> snapshotValue(const OptionFile &file, std::string_view name) {
  // Requires a snapshot to have been taken; an empty stored value counts as no value.
  auto it = file.snapshot->values.find(std::string(name));
  if (it == file.snapshot->values.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::optional<std::string> firstSemicolonPiece(std::string_view value) {
  // Leading semicolons are skipped: ";;a;b" gives "a", and a value of only semicolons gives none.
  size_t start = value.find_first_not_of(';');
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = value.find(';', start);
  return std::string(value.substr(start, end == std::string_view::npos ? end : end - start));
}

std::optional<std::string> readOptionFileValue(const OptionFile &file, std::string_view name) {
  std::optional<std::string> value;
  // With a snapshot the file is not reopened, so changes made after the snapshot are not seen;
  // without one, each call reads the file again.
  if (file.snapshot) {
    value = snapshotValue(file, name);
  } else if (auto path = optionFilePath(file)) {
    value = lookupOptionFile(file, *path, name);
  }
  if (!value) return std::nullopt;
  return firstSemicolonPiece(*value);
}
