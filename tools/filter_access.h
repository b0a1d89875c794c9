// Whether the filters can read a printer option file: they run as the user lp, so a file or a
// folder that lp cannot pass is as good as a broken file, and every job that needs it fails.
#pragma once

#include "common/handles.h"

#include <string>

struct FilterView {
  FileDescriptor file;  // open for reading, as the filters open it; -1 when they could not
  bool absent = false;  // no such file: the filters then read no settings, which is fine
  std::string problem;  // why the filters cannot read it, with the fix to apply
};

// Opens path the way the filters do (non-blocking, regular files only, links followed), as lp
// when run as root, so lp's permissions on the file and every folder above it decide.
// consequence completes the problem: what the filters then fail to do.
FilterView openAsFilters(const std::string &path,
                         const std::string &consequence = "so every job that needs it fails");
