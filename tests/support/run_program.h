// Runs a built program the way CUPS does: arguments, environment, job on standard input,
// standard output and standard error captured.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;      // exit status, or -1 when killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::string path;                           // the program
  std::vector<std::string> args;              // argv[0] first
  std::string input;                          // standard input
  std::map<std::string, std::string> env;     // added to (or overriding) the test's environment
  std::vector<std::string> unsetEnv;
  int timeoutSeconds = 60;
};

// Runs the program and waits for it. A test never reaches the machine's scheduler, its queues'
// PPDs or an installed driver's files: each variable of machineIsolation() that neither the run
// nor the test process sets (or unsets) is given its dead default; test processes start with
// them too.
ProgramResult runProgram(const ProgramRun &run);

// CUPS_SERVER and CUPS_SERVERROOT (libcups reads SERVERROOT/ppd/QUEUE.ppd straight from disk
// when the server is local, a socket path included), TAVOLEN_OPTION_ROOT and
// TAVOLEN_CREDENTIALS, each pointing where nothing can exist.
const std::map<std::string, std::string> &machineIsolation();
// The child's environment for run, NAME=VALUE, with the isolation defaults above.
std::vector<std::string> childEnvironment(const ProgramRun &run);

// Path of a program built in this tree (tavfilter, tavfilter_pcl, ...).
std::string builtProgram(const std::string &name);

// A fresh directory under /tmp, removed with its contents when the object goes away.
struct ScratchDir {
  std::string path;
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
  // Writes a file (creating its directories) and returns its path.
  std::string write(const std::string &name, const std::string &content) const;
};

std::string readFile(const std::string &path);
std::string fixture(const std::string &name);  // path under tests/fixtures

// Names of files in dir whose name starts with prefix (temporary-file leak checks).
std::vector<std::string> filesWithPrefix(const std::string &dir, const std::string &prefix);
