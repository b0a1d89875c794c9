/*
 * Opens the job's named input, or falls back to descriptor 0, standard input. The destructor
 * closes only descriptors above 0, so standard input stays open.
 */
#include "common/job_input.h"

#include "common/job_host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

JobInput::~JobInput() {
  if (fd > 0) close(fd);
}

bool openJobInput(int argc, char **argv, JobInput &input, const JobHost &host) {
  if (argc != 7) return true;
  return openJobInput(argv[6], input, host);
}

bool openJobInput(const char *path, JobInput &input, const JobHost &host) {
  input.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (input.fd >= 0) return true;
  input.fd = 0;
  logLine(host, LogLevel::Error, "Unable to open raster file - : %s", std::strerror(errno));
  sleep(1);
  return false;
}
