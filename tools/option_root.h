// The printer option files under the option root: ROOT/USER/QUEUE.cfg, as the filters find them.
#pragma once

#include "tools/site_files.h"

#include <string>
#include <vector>

struct OptionDirectory {
  FileDescriptor dir;              // ROOT/USER, opened without following a link
  std::string path;                // ROOT/USER
  std::vector<std::string> files;  // QUEUE.cfg names of regular files, sorted
  std::vector<std::string> odd;    // QUEUE.cfg names of anything else (links, FIFOs, devices, folders)
};

// Every user directory with option files, sorted; links to user directories are left out, since
// the tools never follow a link a user could have planted. QUEUE.cfg entries that are not
// regular files are listed apart: rekey leaves them alone, check reports them. An absent root
// has no files; any other failure is a FatalError.
std::vector<OptionDirectory> listOptionFiles(const std::string &root);
