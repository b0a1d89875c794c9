// A printer's supplies and state reasons, kept up to date from the printer itself: PAPPL's
// status callback asks here, and a network printer is polled over SNMP in the background at its
// interval, so that no request (and no job) waits for a slow or silent printer.
#pragma once

#include <pappl/pappl.h>

// Shows the printer's last known supplies and MIB state reasons and, when its interval is up,
// starts the next poll. Printers we cannot ask show their toners with the level unknown.
void refreshPrinterStatus(pappl_printer_t *printer, bool color);
