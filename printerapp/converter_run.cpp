#include "printerapp/converter_run.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

extern char **environ;

namespace {

std::string toolPath(const char *variable, const char *standard) {
  if (const char *path = std::getenv(variable); path && *path) return path;
  return standard;
}

std::vector<char *> pointers(std::vector<std::string> &values) {
  std::vector<char *> list;
  for (std::string &value : values) list.push_back(value.data());
  list.push_back(nullptr);
  return list;
}

// The longest a converter may run: a document that takes longer is taken as one the converter
// cannot finish, and the printer goes on with the next job. Set once, before the system runs.
std::atomic<int> gConverterSeconds{kDefaultConverterSeconds};
// How long a converter has to leave on SIGTERM before its whole group is killed.
constexpr int kTermGraceMilliseconds = 2000;

// Logs one complete line of a converter's standard error.
void logConverterLine(pappl_job_t *job, const std::string &path, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  bool error = line.starts_with("ERROR:");
  papplLogJob(job, error ? PAPPL_LOGLEVEL_ERROR : PAPPL_LOGLEVEL_DEBUG, "%s: %s", path.c_str(), line.c_str());
}

// Ends a converter's process group (it may have children of its own: gs under pdftops'
// wrappers, a shell's commands): SIGTERM, then SIGKILL when it lingers.
void endGroup(pid_t pid) {
  killpg(pid, SIGTERM);
  for (int waited = 0; waited < kTermGraceMilliseconds; waited += 50) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      killpg(pid, SIGKILL);  // children that outlived it
      return;
    }
    usleep(50 * 1000);
  }
  killpg(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs a converter in a process group of its own, with standard output into outputPath (or
// /dev/null) and standard error, line by line, into the job's log; true when it exits with 0.
// A cancel of the job or the time bound ends the whole group at once. env: null keeps ours.
bool runConverter(pappl_job_t *job, const std::string &path, std::vector<std::string> argv,
                  std::vector<std::string> *env, const char *outputPath) {
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath ? outputPath : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char *> args = pointers(argv);
  std::vector<char *> envp = env ? pointers(*env) : std::vector<char *>{};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, args.data(), env ? envp.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(errors[1]);
  if (spawned != 0) {
    close(errors[0]);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run %s: %s", path.c_str(), std::strerror(spawned));
    return false;
  }
  // Its messages are read a moment at a time, so a cancel is seen while it is silent.
  const int limit = gConverterSeconds;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
  std::string pending;
  bool cancelled = false, overdue = false;
  for (;;) {
    if (papplJobIsCanceled(job)) {
      cancelled = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      overdue = true;
      break;
    }
    pollfd ready{errors[0], POLLIN, 0};
    int polled = poll(&ready, 1, 200);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;
    char buffer[4096];
    ssize_t n = read(errors[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // it closed standard error: it is ending
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t newline; (newline = pending.find('\n')) != std::string::npos; pending.erase(0, newline + 1))
      logConverterLine(job, path, pending.substr(0, newline));
  }
  close(errors[0]);
  if (!pending.empty()) logConverterLine(job, path, pending);
  if (cancelled || overdue) {
    endGroup(pid);
    if (overdue) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s did not finish within %d seconds and was stopped.", path.c_str(),
                  limit);
      papplJobSetMessage(job, "The document could not be converted in time.");
    } else {
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s stopped: the job was cancelled.", path.c_str());
    }
    return false;
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // Whatever it left running in its group has no one to read it.
  killpg(pid, SIGKILL);
  if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (waited != pid)
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to wait for %s: %s", path.c_str(), std::strerror(errno));
  else
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s failed (status %d).", path.c_str(), status);
  return false;
}

}  // namespace

bool runPstops(pappl_job_t *job, const FilterArguments &args, const std::string &ppdPath, const char *input,
               const char *output) {
  // As a filter's: the queue, job id, user, title, copies, options, then the file.
  std::vector<std::string> argv = args.values;
  argv.push_back(input);
  // The scheduler's environment for a PostScript job on a PostScript printer.
  const char *tmpdir = papplGetTempDir();
  std::vector<std::string> env = {"PPD=" + ppdPath,
                                  "CHARSET=utf-8",
                                  "CONTENT_TYPE=application/postscript",
                                  "FINAL_CONTENT_TYPE=application/vnd.cups-postscript",
                                  "PRINTER=" + args.values[0],
                                  "LANG=C",
                                  "PATH=/usr/bin:/bin",
                                  std::string("TMPDIR=") + (tmpdir ? tmpdir : "/tmp")};
  return runConverter(job, toolPath("TAVOLEN_PSTOPS", "/usr/lib/cups/filter/pstops"), argv, &env, output);
}

bool runPdftops(pappl_job_t *job, const char *input, const char *output) {
  return runConverter(job, toolPath("TAVOLEN_PDFTOPS", "/usr/bin/pdftops"),
                      {"pdftops", "-level3", "-origpagesizes", input, output}, nullptr, nullptr);
}

void setConverterTimeLimit(int seconds) {
  if (seconds > 0) gConverterSeconds = seconds;
}

bool pdftopsInstalled() { return access(toolPath("TAVOLEN_PDFTOPS", "/usr/bin/pdftops").c_str(), X_OK) == 0; }

bool runGhostscriptRaster(pappl_job_t *job, const char *input, const char *output, double widthPoints,
                          double lengthPoints, int xdpi, int ydpi) {
  char width[32], length[32];
  std::snprintf(width, sizeof width, "-dDEVICEWIDTHPOINTS=%.2f", widthPoints);
  std::snprintf(length, sizeof length, "-dDEVICEHEIGHTPOINTS=%.2f", lengthPoints);
  return runConverter(job, toolPath("TAVOLEN_GS", "/usr/bin/gs"),
                      {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dNOINTERPOLATE", "-sstdout=%stderr",
                       "-sDEVICE=cups", "-dcupsColorSpace=3", "-dcupsBitsPerColor=8",
                       "-r" + std::to_string(xdpi) + "x" + std::to_string(ydpi), width, length, "-dFIXEDMEDIA",
                       "-dPDFFitPage", std::string("-sOutputFile=") + output, input},
                      nullptr, nullptr);
}

bool ghostscriptInstalled() { return access(toolPath("TAVOLEN_GS", "/usr/bin/gs").c_str(), X_OK) == 0; }
