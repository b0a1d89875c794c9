#include "tools/site_files.h"

#include "common/fatal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxSiteFileBytes = 1 << 20;

std::string failure(const std::string &what, const std::string &path) {
  return "tavcredentials: cannot " + what + " " + path + ": " + std::strerror(errno) + "\n";
}

// The filters' group, or none on a machine without it.
std::optional<gid_t> filterGroup() {
  if (const group *lp = getgrnam("lp")) return lp->gr_gid;
  return std::nullopt;
}

void writeAll(int fd, const std::string &content, const std::string &path) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FatalError(failure("write", path));
    done += static_cast<size_t>(n);
  }
}

// Root gives the file to root:lp; anyone else keeps it and tries group lp, which only a member
// of lp can do: the filters then cannot read it, which the administrator must know.
void giveToFilterGroup(int fd, const std::string &path) {
  std::optional<gid_t> lp = filterGroup();
  bool root = geteuid() == 0;
  if (!lp) {
    std::fprintf(stderr, "WARNING: there is no group lp; the filters may not be able to read %s\n", path.c_str());
    if (root && fchown(fd, 0, static_cast<gid_t>(-1)) != 0) throw FatalError(failure("change the owner of", path));
    return;
  }
  if (fchown(fd, root ? 0 : static_cast<uid_t>(-1), *lp) == 0) return;
  if (root) throw FatalError(failure("change the owner of", path));
  std::fprintf(stderr, "WARNING: cannot give %s to group lp; the filters cannot read it until root does\n",
               path.c_str());
}

}  // namespace

FileDescriptor openDirectory(const std::string &path) {
  FileDescriptor dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) throw FatalError(failure("open the directory", path));
  return dir;
}

std::optional<std::string> readRegularFileAt(int dir, const std::string &name, const std::string &shownPath) {
  // O_NONBLOCK: a FIFO planted under the name must not hang the tool.
  FileDescriptor file(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    throw FatalError(failure("read", shownPath));
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0) throw FatalError(failure("read", shownPath));
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<size_t>(info.st_size) > kMaxSiteFileBytes)
    throw FatalError("tavcredentials: " + shownPath + " is larger than 1 MiB\n");
  std::string content;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FatalError(failure("read", shownPath));
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > kMaxSiteFileBytes) throw FatalError("tavcredentials: " + shownPath + " is larger than 1 MiB\n");
  }
  return content;
}

void writeNewFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath) {
  // O_EXCL and O_NOFOLLOW: the file written is a new one of ours, never something a user put
  // there or a link to elsewhere.
  FileDescriptor file(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) throw FatalError(failure("create", shownPath));
  try {
    giveToFilterGroup(file.fd, shownPath);
    if (fchmod(file.fd, 0640) != 0) throw FatalError(failure("change the mode of", shownPath));
    writeAll(file.fd, content, shownPath);
    if (fsync(file.fd) != 0) throw FatalError(failure("write", shownPath));
  } catch (...) {
    unlinkat(dir, name.c_str(), 0);
    throw;
  }
}

void stageFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath) {
  std::string temporary = name + ".new";
  std::string shownTemporary = shownPath + ".new";
  if (unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT) throw FatalError(failure("remove", shownTemporary));
  writeNewFileAt(dir, temporary, content, shownTemporary);
}

void commitFileAt(int dir, const std::string &name, const std::string &shownPath) {
  std::string temporary = name + ".new";
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) throw FatalError(failure("replace", shownPath));
  // The rename itself must reach the disk before the caller goes on to the next file.
  fsync(dir);
}

bool removeFileAt(int dir, const std::string &name) {
  return unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
}

void replaceFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath) {
  stageFileAt(dir, name, content, shownPath);
  try {
    commitFileAt(dir, name, shownPath);
  } catch (...) {
    removeFileAt(dir, name + ".new");
    throw;
  }
}

int nextBackupNumber(int dir, const std::string &name, const std::string &shownPath) {
  int copy = dup(dir);
  DIR *listing = copy < 0 ? nullptr : fdopendir(copy);
  if (!listing) {
    if (copy >= 0) close(copy);
    throw FatalError(failure("list the directory of", shownPath));
  }
  // The copy shares the position of dir, which an earlier listing may have left at the end.
  rewinddir(listing);
  std::string prefix = name + ".bak.";
  long highest = 0;
  while (dirent *entry = readdir(listing)) {
    std::string_view entryName = entry->d_name;
    if (!entryName.starts_with(prefix)) continue;
    std::string_view digits = entryName.substr(prefix.size());
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    highest = std::max(highest, std::stol(std::string(digits)));
  }
  closedir(listing);
  return static_cast<int>(highest + 1);
}

std::string backupName(const std::string &name, int number) { return name + ".bak." + std::to_string(number); }
