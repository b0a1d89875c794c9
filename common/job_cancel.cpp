/*
 * Keeps the scheduler's cancel request in one signal-safe flag: the SIGTERM handler sets it and
 * jobCancelled reads it. Arming and ignoring change only how SIGTERM is handled, never the flag.
 */
#include "common/job_cancel.h"

#include <csignal>

namespace {

volatile sig_atomic_t cancelFlag = 0;

void onTerminate(int) { cancelFlag = 1; }

}  // namespace

void armPageCancel() {
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
}

void armJobCancel() {
  armPageCancel();
  signal(SIGPIPE, SIG_IGN);
}

// Leaves the flag as it is, so a SIGTERM caught earlier still counts.
void ignoreJobCancel() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

bool jobCancelled() { return cancelFlag != 0; }

void setJobCancelled(bool cancelled) { cancelFlag = cancelled ? 1 : 0; }
