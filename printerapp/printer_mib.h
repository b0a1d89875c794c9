// What a printer says of itself in the standard Printer MIB (supplies, colorants, input trays,
// alerts, the host resources error bits), and how that reads as PAPPL's supplies and
// printer-state-reasons. No network here: the rows come from printer_supplies_snmp.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

// prtMarkerSuppliesEntry, with its prtMarkerColorantValue looked up.
struct MibSupply {
  int supplyClass = 0;   // 3 consumed, 4 a receptacle that fills
  int type = 0;          // prtMarkerSuppliesType: 3 toner, 4 waste toner, 9 drum (opc) ...
  std::string description;
  std::string colorant;  // "black", "cyan" ... or empty
  int maxCapacity = -2;  // -1 no limit, -2 unknown
  int level = -2;        // -1 other, -2 unknown, -3 some remaining
};

// prtInputEntry: a tray and how much paper it holds.
struct MibInput {
  std::string name;
  int maxCapacity = -2;
  int level = -2;
};

// prtAlertEntry.
struct MibAlert {
  int group = 0;  // prtAlertGroup: 8 input, 11 marker supplies ...
  int code = 0;   // prtAlertCode
  std::string description;
};

struct PrinterMibState {
  std::vector<MibSupply> supplies;
  std::vector<MibInput> inputs;
  std::vector<MibAlert> alerts;
  std::string detectedErrorState;  // hrPrinterDetectedErrorState, its bytes as sent
};

// The printer-state-reasons the MIB decides; every other reason stays PAPPL's and the jobs'.
constexpr pappl_preason_t kMibReasons =
    PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_INPUT_TRAY_MISSING | PAPPL_PREASON_MARKER_SUPPLY_EMPTY |
    PAPPL_PREASON_MARKER_SUPPLY_LOW | PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL | PAPPL_PREASON_MARKER_WASTE_FULL |
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_MEDIA_NEEDED |
    PAPPL_PREASON_OFFLINE | PAPPL_PREASON_TONER_EMPTY | PAPPL_PREASON_TONER_LOW | PAPPL_PREASON_DOOR_OPEN;

// A supply's level in percent as IPP's marker-levels has it (how full a waste receptacle is),
// or -1 when the printer does not say, -3 when it only says "some remaining".
int supplyPercent(const MibSupply &supply);

// The supplies PAPPL shows (at most PAPPL_MAX_SUPPLY).
std::vector<pappl_supply_t> papplSupplies(const PrinterMibState &state);

// The reasons, of kMibReasons, that the printer's alerts, error bits, supplies and trays give.
pappl_preason_t mibStateReasons(const PrinterMibState &state);

// The supplies a model shows when its printer does not tell: toner of each colour, level unknown.
std::vector<pappl_supply_t> unknownSupplies(bool color);
