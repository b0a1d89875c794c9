/*
 * Closes owned descriptors and unlinks temporary files; a move hands the descriptor over and
 * leaves -1 behind.
 */
#include "common/handles.h"

#include <unistd.h>

FileDescriptor::~FileDescriptor() {
  if (fd >= 0) close(fd);
}

// The self check keeps x = std::move(x) from closing the descriptor it still holds.
FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept {
  if (this != &other) {
    if (fd >= 0) close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

void TempFile::remove() {
  if (!path.empty()) {
    unlink(path.c_str());
    path.clear();
  }
}
