#include "common/handles.h"

#include <unistd.h>

void TempFile::remove() {
  if (!path.empty()) {
    unlink(path.c_str());
    path.clear();
  }
}
