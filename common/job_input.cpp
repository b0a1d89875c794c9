#include "common/job_input.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

JobInput::~JobInput() {
  if (fd > 0) close(fd);
}

bool openJobInput(int argc, char **argv, JobInput &input) {
  if (argc != 7) return true;
  return openJobInput(argv[6], input);
}

bool openJobInput(const char *path, JobInput &input) {
  input.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (input.fd >= 0) return true;
  input.fd = 0;
  perror("ERROR: Unable to open raster file - ");
  sleep(1);
  return false;
}
