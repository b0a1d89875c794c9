/*
 * Builds the CUPS program's host and routes every status line through the host's log callback.
 * logLine formats the line, logStatusText splits CUPS-prefixed text into lines and levels, and
 * logText drops the line when no callback is set. Cancellation is asked through the host's
 * callback, and stopIfCancelled turns it into a FatalError with no message and status 0. Temporary
 * files are named in the host's directory.
 */
#include "common/job_host.h"

#include "common/fatal.h"
#include "common/job_cancel.h"
#include "common/settings_paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const char *prefixOf(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "INFO: ";
    case LogLevel::Warning: return "WARNING: ";
    case LogLevel::Error: return "ERROR: ";
    case LogLevel::Page: return "PAGE: ";
    case LogLevel::Debug: break;
  }
  return "";
}

void writeStandardError(LogLevel level, std::string_view text) {
  // One write per line, so lines of two threads never interleave inside a line.
  std::string line = prefixOf(level);
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

JobHost cupsProgramHost() {
  JobHost host;
  host.log = writeStandardError;
  host.cancelled = [] { return jobCancelled(); };
  host.optionRoot = optionFileRoot();
  host.credentialsPath = credentialSettingsPath();
  const char *tmp = std::getenv("TMPDIR");
  host.tempDir = tmp && *tmp ? tmp : "/tmp";
  return host;
}

void logText(const JobHost &host, LogLevel level, std::string_view text) {
  if (host.log) host.log(level, text);
}

void logLine(const JobHost &host, LogLevel level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[1024];
  va_list again;
  // The first vsnprintf uses up args, so a copy is kept for a second pass when the text does not
  // fit.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // A formatting error logs nothing.
  if (n < 0) {
    va_end(again);
    return;
  }
  // n is the full length without the terminator: 1500 bytes of text give n = 1500, too long for
  // the 1024-byte buffer, so a 1501-byte vector is filled from the copy.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(again);
    logText(host, level, std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, again);
  va_end(again);
  logText(host, level, std::string_view(big.data(), static_cast<size_t>(n)));
}

void logStatusText(const JobHost &host, std::string_view text) {
  static const struct {
    std::string_view prefix;
    LogLevel level;
  } kPrefixes[] = {{"ERROR: ", LogLevel::Error},
                   {"WARNING: ", LogLevel::Warning},
                   {"INFO: ", LogLevel::Info},
                   {"PAGE: ", LogLevel::Page}};
  // A trailing line end leaves empty text and ends the loop, so "ERROR: x\n" logs one Error line
  // "x". A line with no known prefix is logged at Debug as it stands.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    LogLevel level = LogLevel::Debug;
    for (const auto &p : kPrefixes)
      if (line.starts_with(p.prefix)) {
        level = p.level;
        line.remove_prefix(p.prefix.size());
        break;
      }
    logText(host, level, line);
  }
}

bool jobCancelled(const JobHost &host) { return host.cancelled && host.cancelled(); }

void stopIfCancelled(const JobHost &host) {
  // The job is being cancelled: nothing to report, and the job is not a failure.
  if (jobCancelled(host)) throw FatalError(std::string(), 0);
}

int makeJobTempFile(const JobHost &host, std::string &path) {
  // mkostemp replaces the six Xs in the string's own buffer, so afterwards path holds the real
  // name.
  path = (host.tempDir.empty() ? std::string("/tmp") : host.tempDir) + "/tavolen-XXXXXX";
  return mkostemp(path.data(), O_CLOEXEC);
}
