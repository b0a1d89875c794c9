// tavolen-printer-app: the Tavolen models as driverless IPP Everywhere printers.
//
// papplMainloop gives the standard sub-commands (server, add, delete, printers, jobs, options,
// status, shutdown, ...) and the web interface; the drivers, the system set-up and "submit"
// are ours.
#include "printerapp/app_system.h"
#include "printerapp/drivers.h"
#include "printerapp/job_runs.h"
#include "printerapp/submit_command.h"

#include <pappl/pappl.h>

namespace {

// PAPPL's web interface crashes without a footer.
const char kFooterHtml[] =
    "Tavolen printer application. Printer option files and stored credentials work as with the "
    "CUPS driver; see <tt>man tavolen-printer-app</tt>.";

}  // namespace

int main(int argc, char *argv[]) {
  if (!leaveRoot(argc, argv)) return 1;
  int numDrivers = 0;
  pappl_pr_driver_t *drivers = driverList(numDrivers);
  std::vector<char *> args = withOurSubmit(argc, argv);
  args.push_back(nullptr);
  int status = papplMainloop(static_cast<int>(args.size()) - 1, args.data(), TAV_APP_VERSION, kFooterHtml,
                             numDrivers, drivers, autoAddCallback, driverCallback, kSubmitCommand, submitCommand,
                             createSystem, nullptr, nullptr);
  stopQueueKeeper();
  return status;
}
