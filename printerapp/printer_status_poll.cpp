#include "printerapp/printer_status_poll.h"

#include "printerapp/printer_supplies_snmp.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The time one poll may take at most, whatever the printer does.
constexpr std::chrono::milliseconds kPollBound{3000};

// What the poller knows of one printer. The poll thread touches only this record, never the
// printer (which may be deleted meanwhile); the status callback applies what it finds here.
struct PollRecord {
  std::mutex mutex;
  bool running = false;
  bool started = false;
  Clock::time_point lastStart;
  bool fresh = false;                      // a poll ended since the callback last looked
  std::optional<PrinterMibState> result;   // none: the printer did not answer
  long milliseconds = 0;                   // what the poll took
};

// The records by printer ID: PAPPL 1.3 gives a printer no place for a driver's own data.
std::shared_ptr<PollRecord> recordFor(int printerId) {
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<PollRecord>> records;
  std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<PollRecord> &record = records[printerId];
  if (!record) record = std::make_shared<PollRecord>();
  return record;
}

void poll(std::shared_ptr<PollRecord> record, SnmpTarget target) {
  auto start = Clock::now();
  std::optional<PrinterMibState> state;
  try {
    state = readPrinterMib(target, kPollBound);
  } catch (const std::exception &) {
    // Out of memory reading a table: as good as no answer.
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::lock_guard<std::mutex> lock(record->mutex);
  record->result = std::move(state);
  record->milliseconds = took;
  record->fresh = true;
  record->running = false;
}

void showUnknown(pappl_printer_t *printer, bool color) {
  std::vector<pappl_supply_t> supplies = unknownSupplies(color);
  papplPrinterSetSupplies(printer, static_cast<int>(supplies.size()), supplies.data());
}

}  // namespace

void refreshPrinterStatus(pappl_printer_t *printer, bool color) {
  const char *uri = papplPrinterGetDeviceURI(printer);
  std::optional<SnmpTarget> target = snmpTargetFor(uri ? uri : "");
  if (!target) {
    showUnknown(printer, color);
    return;
  }
  std::shared_ptr<PollRecord> record = recordFor(papplPrinterGetID(printer));
  std::lock_guard<std::mutex> lock(record->mutex);
  if (record->fresh) {
    record->fresh = false;
    if (record->result) {
      std::vector<pappl_supply_t> supplies = papplSupplies(*record->result);
      if (supplies.empty())
        showUnknown(printer, color);
      else
        papplPrinterSetSupplies(printer, static_cast<int>(supplies.size()), supplies.data());
      pappl_preason_t reasons = mibStateReasons(*record->result);
      papplPrinterSetReasons(printer, reasons, kMibReasons & ~reasons);
      papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Printer MIB read over SNMP in %ld ms.", record->milliseconds);
    } else {
      // A printer that stopped answering: nothing it said before still holds.
      showUnknown(printer, color);
      papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, kMibReasons);
      papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "No SNMP answer from %s:%d within %ld ms.", target->host.c_str(),
                      target->port, record->milliseconds);
    }
  } else if (!record->started) {
    showUnknown(printer, color);
  }
  auto now = Clock::now();
  if (!record->running && (!record->started || now - record->lastStart >= std::chrono::seconds(target->intervalSeconds))) {
    record->running = record->started = true;
    record->lastStart = now;
    try {
      std::thread(poll, record, *target).detach();
    } catch (const std::system_error &) {
      record->running = false;  // no thread now: the next interval tries again
    }
  }
}
