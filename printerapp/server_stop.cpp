#include "printerapp/server_stop.h"

#include "printerapp/job_runs.h"
#include "printerapp/state_file.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// How long printers may take to finish after SIGTERM before the server ends regardless.
constexpr time_t kFinishSeconds = 2;

using SignalHandler = void (*)(int);
SignalHandler gPapplTerm = nullptr, gPapplInt = nullptr;
bool gArmed = false;
std::atomic<time_t> gStopAsked{0};

void stopAsked(int signal) {
  time_t none = 0;
  gStopAsked.compare_exchange_strong(none, time(nullptr));
  // The keeper leaves the system alone from now on: PAPPL may free it at once when idle.
  askQueueKeeperToStop();
  // PAPPL's own handler too: it wakes its main loop every second from now on.
  SignalHandler chained = signal == SIGINT ? gPapplInt : gPapplTerm;
  if (chained && chained != SIG_DFL && chained != SIG_IGN) chained(signal);
}

void countActive(pappl_printer_t *printer, void *data) {
  *static_cast<int *>(data) += papplPrinterGetNumberOfActiveJobs(printer);
}

// Each second in PAPPL's main loop. The first call replaces PAPPL's handlers, which it sets
// when it starts running, with one that notes the stop and then calls PAPPL's.
bool watchForStop(pappl_system_t *system, void *) {
  if (!gArmed) {
    gArmed = true;
    gPapplTerm = std::signal(SIGTERM, stopAsked);
    gPapplInt = std::signal(SIGINT, stopAsked);
    return true;
  }
  time_t asked = gStopAsked;
  if (!asked && !papplSystemIsShutdown(system)) return true;
  // Nothing may touch the system once PAPPL frees it.
  stopQueueKeeper();
  int active = 0;
  papplSystemIteratePrinters(system, countActive, &active);
  if (active == 0 || !asked || time(nullptr) - asked < kFinishSeconds) return true;  // PAPPL stops by itself
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping with %d active job(s); they print again after the restart.", active);
  saveStateNow(system);
  _exit(0);
}

}  // namespace

void installServerStop(pappl_system_t *system) {
  papplSystemAddTimerCallback(system, time(nullptr) + 1, 1, watchForStop, nullptr);
}
