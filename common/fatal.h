// The one error type that ends a job: main catches it, cleans up, reports and exits.
#pragma once

#include <stdexcept>
#include <string>

struct FatalError : std::runtime_error {
  int status;
  // message is written to standard error as it stands (CUPS prefix and line end included).
  explicit FatalError(const std::string &message, int exitStatus = 1)
      : std::runtime_error(message), status(exitStatus) {}
};
