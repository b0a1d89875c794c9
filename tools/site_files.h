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

// Writes content to the new file dir/name, which must not exist yet (no link is followed and
// nothing is replaced). Mode 0640, owner root (when run as root) and group lp: the filters run as
// lp and nobody else may read keys or stored values. FatalError, with nothing left behind, when
// the file cannot be written as asked.
void writeNewFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath);

// Writes content to "name.new" in dir (a leftover of an interrupted run is removed first), ready
// for commitFileAt. FatalError when it cannot be written.
void stageFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath);
// Renames the staged "name.new" over dir/name, so a reader sees the old or the new file whole.
void commitFileAt(int dir, const std::string &name, const std::string &shownPath);
// Removes a staged "name.new" or a file this run made; quietly, as part of undoing a run.
bool removeFileAt(int dir, const std::string &name);

// Replaces dir/name with content: stageFileAt, then commitFileAt.
void replaceFileAt(int dir, const std::string &name, const std::string &content, const std::string &shownPath);

// Numbered backups, "name.bak.N": each a new file, never replaced, so no later run can
// overwrite the only copy of keys (or of the values stored with them). The next number is one
// past the highest in dir.
int nextBackupNumber(int dir, const std::string &name, const std::string &shownPath);
std::string backupName(const std::string &name, int number);
