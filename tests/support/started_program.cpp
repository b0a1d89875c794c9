/*
 * Runs a program as a child process with its standard streams on pipes, so a test can feed it
 * input, signal it and collect its output while it runs. wait() reads standard error, and standard
 * output if asked, until they close. It then reaps the child and sets pid_ to -1, so the
 * destructor only kills a child that was never waited for.
 */
#include "support/started_program.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


StartedProgram::StartedProgram(const ProgramRun &run, bool discardOutput) {
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps every pipe end out of the program except the copies that dup2 makes on 0, 1
  // and 2, because dup2 clears the flag on the copy.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  // Built before the fork: the child of a threaded test must not allocate before it execs.
  std::vector<std::string> envText = childEnvironment(run);
  std::vector<char *> envp;
  for (auto &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char *> argv;
  for (const auto &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int null = discardOutput ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;

  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(discardOutput ? null : outPipe[1], 1);
    dup2(errPipe[1], 2);
    execve(run.path.c_str(), argv.data(), envp.data());
    // This is reached only if execve fails. _exit skips the exit handlers of the copied process,
    // and 127 marks the failure.
    _exit(127);
  }
  if (null >= 0) close(null);
  // The parent closes the child's ends so that its reads see end of file once the program ends.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ::signal(SIGPIPE, SIG_IGN);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

// Because SIGPIPE is ignored, writing to a program that has closed its input returns an error
// instead of ending the test, and the loop returns false. Partial writes are resumed and EINTR is
// retried.
bool StartedProgram::writeInput(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void StartedProgram::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void StartedProgram::signal(int number) { kill(pid_, number); }

size_t StartedProgram::pendingOutput() const {
  int n = 0;
  // FIONREAD counts the bytes waiting in the pipe. A closed pipe or a failed call counts as zero.
  return out_ >= 0 && ioctl(out_, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

StartedResult StartedProgram::wait(int timeoutSeconds, bool drainOutput) {
  StartedResult result;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(timeoutSeconds);
  char buf[65536];
  bool killed = false;
  // Standard error closes when the program ends; standard output is read then, unless drained.
  while ((drainOutput && out_ >= 0) || err_ >= 0) {
    // The kill happens once; the loop then runs on until standard error closes when the program
    // dies.
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    pollfd fds[2];
    int n = 0;
    for (int fd : {drainOutput ? out_ : -1, err_})
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (poll(fds, n, 200) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      int &fd = fds[i].fd == out_ ? out_ : err_;
      std::string &sink = fds[i].fd == out_ ? result.out : result.err;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        close(fd);
        fd = -1;
      }
    }
  }
  // Without drainOutput, standard output is read only here, after standard error has closed, and
  // it is read to end of file.
  while (out_ >= 0) {
    ssize_t r = read(out_, buf, sizeof buf);
    if (r > 0) {
      result.out.append(buf, static_cast<size_t>(r));
    } else {
      close(out_);
      out_ = -1;
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid_, &status, 0, &usage);
  result.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  pid_ = -1;
  closeInput();
  result.peakRssKb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
