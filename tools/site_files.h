// Files the administrator's tool writes as root: the credential settings, option files and
// their backups. Option directories may belong to users, so every step works from a directory
// handle and never follows a link a user could have planted.
#pragma once

#include "common/handles.h"

#include <optional>
#include <string>
#include <sys/types.h>


// The directory, opened for *at() calls; FatalError when it cannot be opened.
FileDescriptor openDirectory(const std::string &path);

// The whole content of a regular file in dir, opened without following a link; none when it is
// absent, a link or not a regular file. FatalError when it cannot be read or exceeds 1 MiB.
std::optional<std::string> readRegularFileAt(int dir, const std::string &name, const std::string &shownPath);

// Replaces dir/name with content through "name.new" in the same directory, renamed over the
// old file, so a reader sees the old or the new file whole. Mode 0640, owner root (when run as
// root) and group lp: the filters run as lp and nobody else may read keys or stored values.
// FatalError when the file cannot be written as asked.
void replaceFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath);
