/*
 * Reads a printer's Printer MIB over SNMPv2c with net-snmp, and works out the SNMP target from a
 * device URI. snmpTargetFor accepts socket and snmp URIs and reads port, community, interval and
 * an on/off switch from the URI's query. readPrinterMib opens one Session whose deadline bounds
 * every request, walks the supply, colorant, input and alert tables column by column with GETNEXT,
 * and joins each supply to its colorant. It then GETs the error-state bits for the supplies'
 * device index. If any table or request fails or runs out of time, the whole read returns none.
 */
#include "printerapp/printer_supplies_snmp.h"

#include <cups/cups.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

using Oid = std::vector<oid>;
using Clock = std::chrono::steady_clock;

// Printer MIB (RFC 3805) and host resources (RFC 2790) objects we read.
const Oid kSupplyEntry{1, 3, 6, 1, 2, 1, 43, 11, 1, 1};
const Oid kColorantEntry{1, 3, 6, 1, 2, 1, 43, 12, 1, 1};
const Oid kInputEntry{1, 3, 6, 1, 2, 1, 43, 8, 2, 1};
const Oid kAlertEntry{1, 3, 6, 1, 2, 1, 43, 18, 1, 1};
const Oid kDetectedErrorState{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2};
// Rows read of one table at most: a printer that keeps answering cannot hold a poll forever.
constexpr int kMaxRows = 64;

// Integer-like values fill number and octet strings fill text; any other type leaves both at their
// defaults.
struct Cell {
  long number = 0;
  std::string text;
};
// A table's rows by their index (the OID's tail after the column), each by column.
using Rows = std::map<Oid, std::map<int, Cell>>;

// The library's own set-up, once: no configuration files, no persistent state read or written,
// nothing logged; every object is named by number, so no MIB file is needed.
void initLibrary() {
  // call_once runs this set-up a single time, even when polls on several threads start together.
  static std::once_flag once;
  std::call_once(once, [] {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    snmp_disable_log();
    netsnmp_tdomain_init();
    // The library sets its own defaults on a session's first set-up: here, before two polls
    // could race for it.
    netsnmp_session unused;
    snmp_sess_init(&unused);
  });
}

// Text as the printer sent it, printable ASCII only: descriptions go out as IPP text.
std::string printable(const u_char *bytes, size_t length) {
  std::string text;
  // The text is capped at 255 characters. Bytes outside 0x20..0x7e become '?', and trailing spaces
  // are trimmed, so "Toner  " becomes "Toner".
  for (size_t i = 0; i < length && text.size() < 255; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? static_cast<char>(bytes[i]) : '?';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

Cell cellOf(const netsnmp_variable_list &v) {
  Cell cell;
  switch (v.type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
      cell.number = *v.val.integer;
      break;
    case ASN_OCTET_STR:
      cell.text.assign(reinterpret_cast<const char *>(v.val.string), v.val_len);
      break;
    default:
      break;
  }
  return cell;
}

bool startsWith(const Oid &name, const Oid &prefix) {
  // The name must be strictly longer than the prefix. That is how table() tells that a GETNEXT
  // answer has left the column it walks.
  return name.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

class Session {
 public:
  Session(const SnmpTarget &target, Clock::time_point deadline) : deadline_(deadline) {
    netsnmp_session settings;
    snmp_sess_init(&settings);
    // A host containing ':' is taken as an IPv6 literal and bracketed: "udp6:[::1]:161" rather
    // than "udp:printer:161".
    std::string peer = target.host.find(':') != std::string::npos
                           ? "udp6:[" + target.host + "]:" + std::to_string(target.port)
                           : "udp:" + target.host + ":" + std::to_string(target.port);
    settings.peername = peer.data();
    settings.version = SNMP_VERSION_2c;
    settings.community = reinterpret_cast<u_char *>(const_cast<char *>(target.community.c_str()));
    settings.community_len = target.community.size();
    // Each request is given all the time left as its timeout, so one attempt per request is all
    // the deadline allows.
    settings.retries = 0;
    // If the open fails, handle_ stays null and every request returns none.
    handle_ = snmp_sess_open(&settings);
  }
  ~Session() {
    if (response_) snmp_free_pdu(response_);
    if (handle_) snmp_sess_close(handle_);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // One GET or GETNEXT for names, each answer's name and value in order; none on a timeout
  // (the poll's whole time left) or an error.
  std::optional<std::vector<std::pair<Oid, Cell>>> request(int command, const std::vector<Oid> &names) {
    // Only the latest response is kept. cellOf copies values out, so earlier answers do not depend
    // on it.
    if (response_) snmp_free_pdu(response_);
    response_ = nullptr;
    // The timeout is in microseconds: with 1200 ms left, the request waits up to 1,200,000 µs.
    // Once the deadline has passed, nothing is sent.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
    if (!handle_ || left.count() <= 0) return std::nullopt;
    snmp_sess_session(handle_)->timeout = static_cast<long>(left.count());
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    for (const Oid &name : names) snmp_add_null_var(pdu, name.data(), name.size());
    // A transport failure, a missing response or any SNMP error status all give none.
    if (snmp_sess_synch_response(handle_, pdu, &response_) != STAT_SUCCESS || !response_ ||
        response_->errstat != SNMP_ERR_NOERROR)
      return std::nullopt;
    std::vector<std::pair<Oid, Cell>> answers;
    for (netsnmp_variable_list *v = response_->variables; v; v = v->next_variable) {
      Oid name(v->name, v->name + v->name_length);
      // No such object, instance or end of the MIB: an empty name marks it.
      if (v->type == SNMP_NOSUCHOBJECT || v->type == SNMP_NOSUCHINSTANCE || v->type == SNMP_ENDOFMIBVIEW) name.clear();
      answers.emplace_back(std::move(name), cellOf(*v));
    }
    return answers;
  }

  // The columns of a table, walked together a row per GETNEXT; none when the printer stops
  // answering.
  std::optional<Rows> table(const Oid &entry, const std::vector<int> &columns) {
    // Each cursor starts at the bare column OID, so the first GETNEXT returns that column's first
    // row.
    std::vector<Oid> cursors;
    for (int column : columns) {
      cursors.push_back(entry);
      cursors.back().push_back(static_cast<oid>(column));
    }
    std::vector<bool> open(columns.size(), true);
    Rows rows;
    // Each round sends one GETNEXT for every column still open. A column closes once its answer
    // falls outside it, and the walk stops after kMaxRows rounds.
    for (int row = 0; row < kMaxRows; ++row) {
      std::vector<Oid> names;
      std::vector<size_t> which;
      for (size_t i = 0; i < columns.size(); ++i)
        if (open[i]) names.push_back(cursors[i]), which.push_back(i);
      if (names.empty()) break;
      auto answers = request(SNMP_MSG_GETNEXT, names);
      // An answer whose count does not match the names sent is treated as no answer.
      if (!answers || answers->size() != names.size()) return std::nullopt;
      for (size_t k = 0; k < which.size(); ++k) {
        size_t i = which[k];
        Oid column = entry;
        column.push_back(static_cast<oid>(columns[i]));
        const Oid &name = (*answers)[k].first;
        if (!startsWith(name, column)) {
          open[i] = false;
          continue;
        }
        cursors[i] = name;
        // The index is the name's tail after the column. For example, entry.9.1.3 goes to row
        // {1,3}, column 9, so cells from different columns with the same index join into one row.
        rows[Oid(name.begin() + static_cast<long>(column.size()), name.end())][columns[i]] = (*answers)[k].second;
      }
    }
    return rows;
  }

 private:
  Clock::time_point deadline_;
  void *handle_ = nullptr;
  netsnmp_pdu *response_ = nullptr;
};

// "161" gives 161. "16x", "", "0" or "70000" (outside 1..65535) give the fallback.
int intOption(const char *value, int low, int high, int fallback) {
  if (!value) return fallback;
  char *end = nullptr;
  long parsed = std::strtol(value, &end, 10);
  return *value && !*end && parsed >= low && parsed <= high ? static_cast<int>(parsed) : fallback;
}

}  // namespace

std::optional<SnmpTarget> snmpTargetFor(const std::string &deviceUri) {
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  // Any status below OK means the URI could not be split, so there is no target.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return std::nullopt;
  std::string kind = scheme;
  // Only socket and snmp URIs with a non-empty host can be polled.
  if ((kind != "socket" && kind != "snmp") || !*host) return std::nullopt;
  cups_option_t *options = nullptr;
  int count = 0;
  // The query follows '?' in the resource. '&' becomes a space so cupsParseOptions reads
  // name=value pairs, as in "?snmp-port=1161&snmp-interval=30".
  if (const char *query = std::strchr(resource, '?')) {
    std::string pairs = query + 1;
    for (char &c : pairs)
      if (c == '&') c = ' ';
    count = cupsParseOptions(pairs.c_str(), 0, &options);
  }
  SnmpTarget target;
  target.host = host;
  target.port = intOption(cupsGetOption("snmp-port", count, options), 1, 65535, 161);
  // An absent or empty community leaves target.community as SnmpTarget constructs it.
  if (const char *community = cupsGetOption("snmp-community", count, options); community && *community)
    target.community = community;
  target.intervalSeconds = intOption(cupsGetOption("snmp-interval", count, options), 1, 86400, 60);
  const char *off = cupsGetOption("snmp", count, options);
  // Only "off" or "false" turn polling off; any other value, or no "snmp" option at all, leaves it
  // on.
  bool enabled = !off || (std::strcmp(off, "off") != 0 && std::strcmp(off, "false") != 0);
  cupsFreeOptions(count, options);
  if (!enabled) return std::nullopt;
  return target;
}

std::optional<PrinterMibState> readPrinterMib(const SnmpTarget &target, std::chrono::milliseconds bound) {
  initLibrary();
  Session session(target, Clock::now() + bound);
  PrinterMibState state;

  auto supplies = session.table(kSupplyEntry, {3, 4, 5, 6, 8, 9});
  if (!supplies) return std::nullopt;
  auto colorants = session.table(kColorantEntry, {4});
  if (!colorants) return std::nullopt;
  // The loop overwrites device with each two-part row, so it ends up as the first index part of
  // the last such row in map order. With no supply rows it stays 1.
  oid device = 1;  // hrDeviceIndex of the printer: the supplies' first index, else the usual 1
  for (auto &[index, cells] : *supplies) {
    // Only indexes of exactly two parts are used: the first part also keys the colorant lookup.
    if (index.size() != 2) continue;
    device = index[0];
    MibSupply supply;
    // operator[] inserts a zero cell when the column is missing, and zero means no colorant
    // lookup.
    if (int colorant = static_cast<int>(cells[3].number); colorant > 0) {
      auto found = colorants->find(Oid{index[0], static_cast<oid>(colorant)});
      if (found != colorants->end()) {
        const std::string &name = found->second[4].text;
        supply.colorant = printable(reinterpret_cast<const u_char *>(name.data()), name.size());
      }
    }
    supply.supplyClass = static_cast<int>(cells[4].number);
    supply.type = static_cast<int>(cells[5].number);
    supply.description = printable(reinterpret_cast<const u_char *>(cells[6].text.data()), cells[6].text.size());
    // count() is checked before operator[] so that a missing column gives -2 (unknown) rather than
    // an inserted zero.
    supply.maxCapacity = cells.count(8) ? static_cast<int>(cells[8].number) : -2;
    supply.level = cells.count(9) ? static_cast<int>(cells[9].number) : -2;
    state.supplies.push_back(supply);
  }

  auto inputs = session.table(kInputEntry, {9, 10, 13});
  if (!inputs) return std::nullopt;
  for (auto &[index, cells] : *inputs) {
    MibInput input;
    // As for supplies, a missing capacity or level column becomes -2 rather than 0.
    input.maxCapacity = cells.count(9) ? static_cast<int>(cells[9].number) : -2;
    input.level = cells.count(10) ? static_cast<int>(cells[10].number) : -2;
    input.name = printable(reinterpret_cast<const u_char *>(cells[13].text.data()), cells[13].text.size());
    state.inputs.push_back(input);
  }

  auto alerts = session.table(kAlertEntry, {4, 7, 8});
  if (!alerts) return std::nullopt;
  for (auto &[index, cells] : *alerts) {
    MibAlert alert;
    alert.group = static_cast<int>(cells[4].number);
    alert.code = static_cast<int>(cells[7].number);
    alert.description = printable(reinterpret_cast<const u_char *>(cells[8].text.data()), cells[8].text.size());
    state.alerts.push_back(alert);
  }

  Oid errorState = kDetectedErrorState;
  errorState.push_back(device);
  // The error state is one GET for the chosen device index.
  auto bits = session.request(SNMP_MSG_GET, {errorState});
  if (!bits) return std::nullopt;
  // A missing object comes back with an empty name, which leaves detectedErrorState empty, and an
  // empty value gives no reasons.
  if (!bits->empty() && !bits->front().first.empty()) state.detectedErrorState = bits->front().second.text;
  return state;
}
