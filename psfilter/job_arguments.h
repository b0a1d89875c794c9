// The job as CUPS names it to every filter, taken once from the arguments (or from a caller in
// the same process) and read by the stages that need a part of it.
#pragma once

#include <string>

struct JobArguments {
  std::string queue;  // argument 0: the printer's name
  std::string jobId;
  std::string user;
  std::string title;
  std::string copies;
  std::string options;  // the job options as CUPS's "name=value ..." text
};
