// A printer that takes bytes only when the test reads them: a pseudo-terminal in raw mode
// (PAPPL's file: device opens character devices), the test holding its master end. Unread, it
// is a device that stopped reading.
#pragma once

#include <string>

struct SlowDevice {
  int master = -1;
  int slave = -1;  // held open so the terminal's settings stay while the server reopens it
  std::string path;

  SlowDevice();
  ~SlowDevice();
  SlowDevice(const SlowDevice &) = delete;
  SlowDevice &operator=(const SlowDevice &) = delete;

  std::string uri() const { return "file://" + path; }
  // What the printer has sent within the wait, up to the limit. A limited read leaves the rest
  // unread, so the printer stays blocked: an unlimited one can keep up with a fast server and
  // take the whole job before the test looks at it.
  std::string read(int milliseconds, size_t limit = std::string::npos);
};
