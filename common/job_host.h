// What the caller of a filter job provides, as libcupsfilters gives its filter functions a data
// record: where the job's status lines go, whether it has been cancelled, where its output goes
// and where its settings and temporary files live. A CUPS filter program fills it from standard
// error, its SIGTERM flag and the environment (cupsProgramHost); the printer application from
// its job's log, cancel state and device. Nothing below a filter's entry reads standard error,
// the environment or a process-wide flag for these.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The CUPS status line kinds; Debug lines carry no prefix.
enum class LogLevel { Debug, Info, Warning, Error, Page };

struct JobHost {
  // One status line: its text without the level's prefix and without a line end.
  std::function<void(LogLevel, std::string_view)> log;
  std::function<bool()> cancelled;
  // The printer-ready bytes, when the caller takes them itself (false: they could not be sent);
  // empty: the entry's output descriptor.
  std::function<bool(std::string_view)> output;
  std::string optionRoot;       // holds USER/QUEUE.cfg
  std::string credentialsPath;  // the credential settings file
  std::string tempDir;          // the job's temporary files
};

// A CUPS filter program's host: status lines on standard error, cancelled once SIGTERM has
// arrived (common/job_cancel.h), the option root, credential settings and TMPDIR from the
// environment as it stands now.
JobHost cupsProgramHost();

// One line to the host's log (nothing when the host has none).
void logText(const JobHost &host, LogLevel level, std::string_view text);
void logLine(const JobHost &host, LogLevel level, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A status line in CUPS's own form ("ERROR: text\n", as FatalError carries it): its prefix
// gives the level. Text of several lines is logged line by line.
void logStatusText(const JobHost &host, std::string_view text);

bool jobCancelled(const JobHost &host);
// Unwinds the job (FatalError with exit status 0 and no message) once it has been cancelled.
void stopIfCancelled(const JobHost &host);

// Creates a temporary file in the host's directory (mode 0600, close-on-exec); fills path,
// returns the descriptor or -1 with errno set.
int makeJobTempFile(const JobHost &host, std::string &path);
