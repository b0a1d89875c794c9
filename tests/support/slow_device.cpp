/*
 * Opens a pseudo-terminal whose slave path stands in for a printer device, so the test reads what
 * is written there through the master at whatever pace it chooses.
 */
#include "support/slow_device.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

SlowDevice::SlowDevice() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On any failure here the path stays empty.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  path = ptsname(master);
  slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode stops the line discipline from echoing or translating bytes, so the master sees them
  // unchanged.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  // The server runs as lp.
  if (const passwd *lp = getpwnam("lp")) {
    // An empty path shows that lp could not be given the device.
    if (chown(path.c_str(), lp->pw_uid, lp->pw_gid) != 0) path.clear();
  }
}

SlowDevice::~SlowDevice() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

std::string SlowDevice::read(int milliseconds, size_t limit) {
  std::string got;
  pollfd p{master, POLLIN, 0};
  while (got.size() < limit && poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN)) {
    char buffer[65536];
    ssize_t n = ::read(master, buffer, std::min(sizeof buffer, limit - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    // Only the first poll waits; later ones return at once, so reading stops as soon as no more
    // data is pending or limit bytes have been gathered.
    milliseconds = 0;
  }
  return got;
}
