/*
 * Lists the option root's user directories and the ".cfg" entries in each, opening every level
 * relative to the handle above it. entryNames reads a directory through a duplicate of its handle,
 * so the caller's handle stays usable. listOptionFiles opens each user entry without following a
 * link and splits its ".cfg" entries into regular files and everything else. It keeps only
 * directories with at least one such entry.
 */
#include "tools/option_root.h"

#include "common/fatal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DirCloser { void operator()(DIR *d) const { closedir(d); } };

// Entry names of an open directory, without "." and "..", sorted.
std::vector<std::string> entryNames(int dir, const std::string &path) {
  // fdopendir takes over the descriptor it gets, and closedir closes it, so a duplicate keeps dir
  // open for the caller's later *at() calls.
  int copy = dup(dir);
  if (copy < 0) throw FatalError("tavcredentials: cannot read " + path + ": " + std::strerror(errno) + "\n");
  std::unique_ptr<DIR, DirCloser> listing(fdopendir(copy));
  if (!listing) {
    close(copy);
    throw FatalError("tavcredentials: cannot read " + path + ": " + std::strerror(errno) + "\n");
  }
  std::vector<std::string> names;
  while (dirent *entry = readdir(listing.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool isOptionFileName(const std::string &name) {
  // "q.cfg" passes; ".cfg" (too short) and ".x.cfg" (leading dot) do not.
  return name.size() > 4 && name.ends_with(".cfg") && name[0] != '.';
}

}  // namespace

std::vector<OptionDirectory> listOptionFiles(const std::string &root) {
  FileDescriptor rootDir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (rootDir.fd < 0) {
    // An absent root only means there are no option files yet.
    if (errno == ENOENT) return {};
    throw FatalError("tavcredentials: cannot open the option root " + root + ": " + std::strerror(errno) + "\n");
  }
  std::vector<OptionDirectory> found;
  for (const std::string &user : entryNames(rootDir.fd, root)) {
    FileDescriptor userDir(openat(rootDir.fd, user.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (userDir.fd < 0) continue;  // a plain file, a link, or unreadable: not the filters' layout
    OptionDirectory entry{std::move(userDir), root + "/" + user, {}, {}};
    for (const std::string &name : entryNames(entry.dir.fd, entry.path)) {
      struct stat info {};
      // AT_SYMLINK_NOFOLLOW reports a link as itself, so a link named QUEUE.cfg goes to odd, not
      // files.
      if (!isOptionFileName(name) || fstatat(entry.dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      (S_ISREG(info.st_mode) ? entry.files : entry.odd).push_back(name);
    }
    if (!entry.files.empty() || !entry.odd.empty()) found.push_back(std::move(entry));
  }
  return found;
}
