// Asking a network printer for its Printer MIB over SNMP (net-snmp's library, SNMPv2c): its
// supplies and colorants, input trays, alerts and error bits, within a time bound.
#pragma once

#include "printerapp/printer_mib.h"

#include <chrono>
#include <optional>
#include <string>

struct SnmpTarget {
  std::string host;
  int port = 161;
  std::string community = "public";
  int intervalSeconds = 60;  // between two polls of the printer
};

// The SNMP side of a printer's device URI: the host of a socket:// or snmp:// URI, with the
// URI's "snmp-port", "snmp-community" and "snmp-interval" options after "/?"
// (socket://printer:9100/?snmp-community=office; PAPPL's socket device ignores them); none for
// file:, usb: and dnssd: devices (no address to ask) or with "snmp=off".
std::optional<SnmpTarget> snmpTargetFor(const std::string &deviceUri);

// The printer's Printer MIB, or none when it does not answer every request within bound.
std::optional<PrinterMibState> readPrinterMib(const SnmpTarget &target, std::chrono::milliseconds bound);
