#include "tools/site_files.h"

#include "common/fatal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void replaceFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath) {
  std::string temporary = name + ".new";
  std::string shownTemporary = shownPath + ".new";
  // A leftover of an interrupted run goes first; O_EXCL and O_NOFOLLOW then make sure the
  // file written is a new one of ours, not something a user put there meanwhile.
  if (unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT) throw FatalError(failure("remove", shownTemporary));
  FileDescriptor file(openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) throw FatalError(failure("create", shownTemporary));
  try {
    giveToFilterGroup(file.fd, shownPath);
    if (fchmod(file.fd, 0640) != 0) throw FatalError(failure("change the mode of", shownTemporary));
    writeAll(file.fd, content, shownTemporary);
    if (fsync(file.fd) != 0) throw FatalError(failure("write", shownTemporary));
    if (renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) throw FatalError(failure("replace", shownPath));
  } catch (...) {
    unlinkat(dir, temporary.c_str(), 0);
    throw;
  }
  // The rename itself must reach the disk before the caller goes on to the next file.
  fsync(dir);
}
