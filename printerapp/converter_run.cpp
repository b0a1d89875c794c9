#include "printerapp/converter_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Runs a converter with standard output into outputPath (or /dev/null) and standard error,
// line by line, into the job's log; true when it exits with 0. env: null keeps ours.
bool runConverter(pappl_job_t *job, const std::string &path, std::vector<std::string> argv,
                  std::vector<std::string> *env, const char *outputPath) {
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath ? outputPath : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  std::vector<char *> args = pointers(argv);
  std::vector<char *> envp = env ? pointers(*env) : std::vector<char *>{};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  close(errors[1]);
  if (spawned != 0) {
    close(errors[0]);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to run %s: %s", path.c_str(), std::strerror(spawned));
    return false;
  }
  FILE *messages = fdopen(errors[0], "r");
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while (messages && (length = getline(&line, &capacity, messages)) > 0) {
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    bool error = std::strncmp(line, "ERROR:", 6) == 0;
    papplLogJob(job, error ? PAPPL_LOGLEVEL_ERROR : PAPPL_LOGLEVEL_DEBUG, "%s: %s", path.c_str(), line);
  }
  std::free(line);
  if (messages) std::fclose(messages);
  else close(errors[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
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
