/*
 * Starts programs under test as child processes with piped standard input, output and error, and
 * supplies the helpers tests use around them: an environment that cannot reach the machine's print
 * system, scratch directories, file reading and directory listing. The defaults from
 * machineIsolation are put into the test process's own environment during static initialisation.
 * childEnvironment then merges that environment with a run's overrides and removals before
 * runProgram forks. runProgram feeds the input and drains both outputs in one poll loop until the
 * child closes them or the deadline passes, then reaps the child.
 */
#include "support/run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

const std::map<std::string, std::string> &machineIsolation() {
  // Nothing can exist below /dev/null: a connect or open there always fails.
  static const std::map<std::string, std::string> variables = {
      {"CUPS_SERVER", "/dev/null/no-scheduler.sock"},
      {"CUPS_SERVERROOT", "/dev/null/no-server-root"},
      {"TAVOLEN_OPTION_ROOT", "/dev/null/no-option-files"},
      {"TAVOLEN_CREDENTIALS", "/dev/null/no-credentials.conf"},
  };
  return variables;
}

namespace {

// In-process stages see the same dead defaults as the programs the tests start, whatever the
// shell that started the tests had set.
[[maybe_unused]] const bool isolatedAtStart = [] {
  // Overwrites any value inherited from the shell, during static initialisation and so before any
  // test sets its own values.
  for (const auto &[name, value] : machineIsolation()) setenv(name.c_str(), value.c_str(), 1);
  return true;
}();

}  // namespace

std::vector<std::string> childEnvironment(const ProgramRun &run) {
  std::vector<std::string> envText;
  std::map<std::string, std::string> isolation = machineIsolation();
  for (char **e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string name(entry.substr(0, entry.find('=')));
    isolation.erase(name);  // a value the test set on purpose
    // Names in run.env are dropped here and appended below with the run's value; names in unsetEnv
    // are left out altogether.
    if (run.env.count(name)) continue;
    if (std::find(run.unsetEnv.begin(), run.unsetEnv.end(), name) != run.unsetEnv.end()) continue;
    envText.emplace_back(entry);
  }
  for (const auto &[name, value] : run.env) envText.push_back(name + "=" + value);
  // A default is added only for a name the process environment lacks (e.g. after a test unset
  // CUPS_SERVER) and that the run neither sets nor unsets.
  for (const auto &[name, value] : isolation)
    if (!run.env.count(name) && std::find(run.unsetEnv.begin(), run.unsetEnv.end(), name) == run.unsetEnv.end())
      envText.push_back(name + "=" + value);
  return envText;
}

ProgramResult runProgram(const ProgramRun &run) {
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these pipe ends from leaking into the child past exec; dup2 onto 0, 1 and 2
  // makes copies without the flag, so only those copies survive.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // Arguments and environment are built before the fork: a test may run threads (a bus
  // listener), and a child of a threaded process must not allocate before it execs.
  std::vector<std::string> envText = childEnvironment(run);
  std::vector<char *> envp;
  for (auto &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char *> argv;
  for (const auto &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    execve(run.path.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; 127 becomes the result's status.
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // With SIGPIPE ignored, writing to a child that has closed its input fails with EPIPE instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);

  ProgramResult result;
  size_t written = 0;
  int inFd = inPipe[1];
  // Non-blocking, so a large input goes in pieces as the pipe drains and the loop keeps reading
  // output meanwhile; a child blocked on a full output pipe cannot stall the writer.
  fcntl(inFd, F_SETFL, O_NONBLOCK);
  // With no input the child sees end of file at once.
  if (run.input.empty()) { close(inFd); inFd = -1; }
  bool outOpen = true, errOpen = true;
  time_t deadline = time(nullptr) + run.timeoutSeconds;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0, iOut = -1, iErr = -1, iIn = -1;
    if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; iOut = n++; }
    if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; iErr = n++; }
    if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; iIn = n++; }
    // The one-second poll timeout means the deadline is checked at least once a second; a killed
    // child is still reaped by waitpid below.
    if (time(nullptr) > deadline) { kill(pid, SIGKILL); break; }
    if (poll(fds, n, 1000) < 0 && errno != EINTR) break;
    if (iOut >= 0 && fds[iOut].revents) {
      ssize_t r = read(outPipe[0], buf, sizeof buf);
      // Zero (end of file, including after POLLHUP) or an error ends that stream.
      if (r > 0) result.out.append(buf, r); else outOpen = false;
    }
    if (iErr >= 0 && fds[iErr].revents) {
      ssize_t r = read(errPipe[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, r); else errOpen = false;
    }
    if (iIn >= 0 && fds[iIn].revents) {
      ssize_t w = write(inFd, run.input.data() + written, run.input.size() - written);
      if (w > 0) written += w;
      // Any error other than EAGAIN, such as EPIPE, abandons the rest of the input.
      if (w < 0 && errno != EAGAIN) written = run.input.size();
      if (written >= run.input.size()) { close(inFd); inFd = -1; }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit sets status; a signal leaves status at -1 and records the signal number.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string builtProgram(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/" + name; }

ScratchDir::ScratchDir() {
  char templ[] = "/tmp/tavtest-XXXXXX";
  // mkdtemp replaces the Xs and creates the directory with mode 0700.
  if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
  path = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path, ec);
}

std::string ScratchDir::write(const std::string &name, const std::string &content) const {
  std::string full = file(name);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture(const std::string &name) { return std::string(TAV_FIXTURES_DIR) + "/" + name; }

std::vector<std::string> filesWithPrefix(const std::string &dir, const std::string &prefix) {
  std::vector<std::string> names;
  // A directory that cannot be opened yields an empty list; names come in readdir's order, and an
  // empty prefix matches every entry.
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") &&
          std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}
