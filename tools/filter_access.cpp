#include "tools/filter_access.h"

#include "common/option_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes on lp's identity for file access for as long as it lives (effective IDs only, so
// root's are restored); does nothing unless run as root on a machine with the user lp.
class FilterUserIdentity {
 public:
  FilterUserIdentity() {
    const passwd *lp = geteuid() == 0 ? getpwnam("lp") : nullptr;
    if (!lp) return;
    int count = 64;
    std::vector<gid_t> groups(count);
    if (getgrouplist(lp->pw_name, lp->pw_gid, groups.data(), &count) < 0) {
      groups.resize(count);
      if (getgrouplist(lp->pw_name, lp->pw_gid, groups.data(), &count) < 0) return;
    }
    groups.resize(count);
    savedGroups_.resize(64);
    int saved = getgroups(static_cast<int>(savedGroups_.size()), savedGroups_.data());
    if (saved < 0) return;
    savedGroups_.resize(saved);
    savedGid_ = getegid();
    changed_ = true;
    if (setgroups(groups.size(), groups.data()) != 0) {
      restore();
      return;
    }
    if (setegid(lp->pw_gid) != 0 || seteuid(lp->pw_uid) != 0) {
      restore();
      return;
    }
    active_ = true;
  }
  ~FilterUserIdentity() { restore(); }
  FilterUserIdentity(const FilterUserIdentity &) = delete;
  FilterUserIdentity &operator=(const FilterUserIdentity &) = delete;
  bool active() const { return active_; }

 private:
  void restore() {
    if (!changed_) return;
    // Failing to become root again would leave the tool half-privileged: nothing safe remains.
    if (seteuid(0) != 0 || setegid(savedGid_) != 0 || setgroups(savedGroups_.size(), savedGroups_.data()) != 0)
      std::abort();
    changed_ = active_ = false;
  }
  std::vector<gid_t> savedGroups_;
  gid_t savedGid_ = 0;
  bool changed_ = false, active_ = false;
};

std::string modeText(const struct stat &info) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const passwd *owner = getpwuid(info.st_uid);
  const group *group = getgrgid(info.st_gid);
  return std::string("owner ") + (owner ? owner->pw_name : std::to_string(info.st_uid)) + ":" +
         (group ? group->gr_name : std::to_string(info.st_gid)) + ", mode " + mode;
}

std::string kindOf(const struct stat &info) {
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISCHR(info.st_mode)) return "a character device";
  if (S_ISBLK(info.st_mode)) return "a block device";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "not a regular file";
}

// The first folder above path that lp cannot enter, or empty. Called as lp.
std::string blockedFolder(const std::string &path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::filesystem::path prefix;
  for (const std::filesystem::path &part : parent) {
    prefix /= part;
    // The effective IDs are lp's; access() would ask about root's real ones.
    if (faccessat(AT_FDCWD, prefix.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) return prefix.string();
  }
  return "";
}

}  // namespace

FilterView openAsFilters(const std::string &path, const std::string &consequence) {
  FilterView view;
  std::string cause, folder;
  {
    FilterUserIdentity lp;
    view.file.fd = openSettingsFile(path, cause);
    if (view.file.fd < 0 && cause == std::strerror(EACCES) && lp.active()) folder = blockedFolder(path);
    if (view.file.fd < 0 && cause.empty()) view.absent = true;
    // Leaving the block gives root back; the open file stays readable.
  }
  if (view.file.fd >= 0 || view.absent) return view;
  struct stat info {};
  bool known = stat(path.c_str(), &info) == 0;  // stat never opens, so a FIFO cannot hold it
  if (!folder.empty()) {
    struct stat folderInfo {};
    stat(folder.c_str(), &folderInfo);
    view.problem = "the filters' user lp cannot enter the folder " + folder + " (" + modeText(folderInfo) +
                   "), " + consequence + "; fix: chmod o+x " + folder;
  } else if (cause == std::strerror(EACCES)) {
    view.problem = "the filters' user lp cannot read it (" + (known ? modeText(info) : std::string("?")) +
                   "), " + consequence + "; fix: chgrp lp " + path + " && chmod 0640 " + path;
  } else if (known && !S_ISREG(info.st_mode)) {
    view.problem = "is " + kindOf(info) +
                   ", which the filters refuse to read, " + consequence + "; fix: replace it with a "
                   "regular file or remove it";
  } else {
    view.problem = "cannot be read: " + cause;
  }
  return view;
}
