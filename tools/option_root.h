// The printer option files under the option root: ROOT/USER/QUEUE.cfg, as the filters find them.
#pragma once

#include "tools/site_files.h"

#include <string>
#include <vector>

struct OptionDirectory {
  FileDescriptor dir;              // ROOT/USER, opened without following a link
  std::string path;                // ROOT/USER
  std::vector<std::string> files;  // QUEUE.cfg names, sorted
};

// Every user directory with option files, sorted; links (to directories or files) are left
// out, since the filters' names never lead through a link the administrator did not make
// the root. An absent root has no files; any other failure is a FatalError.
std::vector<OptionDirectory> listOptionFiles(const std::string &root);
