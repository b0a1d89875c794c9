/*
 * Turns rows read from a printer's Printer MIB into PAPPL supplies and printer-state-reasons.
 * papplSupplies maps each supply row to a pappl_supply_t. It takes the colour from the colorant or
 * description text, maps the type number to a PAPPL type, and gets the level from supplyPercent.
 * mibStateReasons ORs together reasons from the error-state bits, the tray levels, the alerts and
 * the supply levels, then masks the result to kMibReasons. unknownSupplies supplies toner entries
 * for a printer that reports nothing.
 */
#include "printerapp/printer_mib.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// prtMarkerSuppliesType values.
constexpr int kTypeToner = 3, kTypeWasteToner = 4, kTypeTonerCartridge = 21;
// The supplyClass of a receptacle that fills; any other class is treated as consumed.
constexpr int kClassReceptacle = 4;
// Below this share of toner left the printer is reported low: the Printer MIB has no threshold
// of the printer's own.
constexpr int kTonerLowPercent = 5;

// Values 1 and 3 to 34 each map to one PAPPL type. Value 2, and any value outside those, gives
// UNKNOWN.
pappl_supply_type_t supplyType(int type) {
  switch (type) {
    case 3: return PAPPL_SUPPLY_TYPE_TONER;
    case 4: return PAPPL_SUPPLY_TYPE_WASTE_TONER;
    case 5: return PAPPL_SUPPLY_TYPE_INK;
    case 6: return PAPPL_SUPPLY_TYPE_INK_CARTRIDGE;
    case 7: return PAPPL_SUPPLY_TYPE_INK_RIBBON;
    case 8: return PAPPL_SUPPLY_TYPE_WASTE_INK;
    case 9: return PAPPL_SUPPLY_TYPE_OPC;
    case 10: return PAPPL_SUPPLY_TYPE_DEVELOPER;
    case 11: return PAPPL_SUPPLY_TYPE_FUSER_OIL;
    case 12: return PAPPL_SUPPLY_TYPE_SOLID_WAX;
    case 13: return PAPPL_SUPPLY_TYPE_RIBBON_WAX;
    case 14: return PAPPL_SUPPLY_TYPE_WASTE_WAX;
    case 15: return PAPPL_SUPPLY_TYPE_FUSER;
    case 16: return PAPPL_SUPPLY_TYPE_CORONA_WIRE;
    case 17: return PAPPL_SUPPLY_TYPE_FUSER_OIL_WICK;
    case 18: return PAPPL_SUPPLY_TYPE_CLEANER_UNIT;
    case 19: return PAPPL_SUPPLY_TYPE_FUSER_CLEANING_PAD;
    case 20: return PAPPL_SUPPLY_TYPE_TRANSFER_UNIT;
    case 21: return PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE;
    case 22: return PAPPL_SUPPLY_TYPE_FUSER_OILER;
    case 23: return PAPPL_SUPPLY_TYPE_WATER;
    case 24: return PAPPL_SUPPLY_TYPE_WASTE_WATER;
    case 25: return PAPPL_SUPPLY_TYPE_GLUE_WATER_ADDITIVE;
    case 26: return PAPPL_SUPPLY_TYPE_WASTE_PAPER;
    case 27: return PAPPL_SUPPLY_TYPE_BINDING_SUPPLY;
    case 28: return PAPPL_SUPPLY_TYPE_BANDING_SUPPLY;
    case 29: return PAPPL_SUPPLY_TYPE_STITCHING_WIRE;
    case 30: return PAPPL_SUPPLY_TYPE_SHRINK_WRAP;
    case 31: return PAPPL_SUPPLY_TYPE_PAPER_WRAP;
    case 32: return PAPPL_SUPPLY_TYPE_STAPLES;
    case 33: return PAPPL_SUPPLY_TYPE_INSERTS;
    case 34: return PAPPL_SUPPLY_TYPE_COVERS;
    case 1: return PAPPL_SUPPLY_TYPE_OTHER;
    default: return PAPPL_SUPPLY_TYPE_UNKNOWN;
  }
}

std::string lower(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7f out of tolower's undefined negative range.
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The colorant's name, or failing that the description's colour word ("Cyan Toner").
pappl_supply_color_t supplyColor(const MibSupply &supply) {
  // The order matters because find() matches substrings. The "light" entries come before "cyan",
  // "magenta" and "gray", so "light cyan" is not read as cyan.
  static const struct {
    const char *word;
    pappl_supply_color_t color;
  } kColors[] = {
      {"light cyan", PAPPL_SUPPLY_COLOR_LIGHT_CYAN}, {"light magenta", PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA},
      {"light gray", PAPPL_SUPPLY_COLOR_LIGHT_GRAY}, {"black", PAPPL_SUPPLY_COLOR_BLACK},
      {"cyan", PAPPL_SUPPLY_COLOR_CYAN},             {"magenta", PAPPL_SUPPLY_COLOR_MAGENTA},
      {"yellow", PAPPL_SUPPLY_COLOR_YELLOW},         {"gray", PAPPL_SUPPLY_COLOR_GRAY},
      {"grey", PAPPL_SUPPLY_COLOR_GRAY},             {"green", PAPPL_SUPPLY_COLOR_GREEN},
      {"orange", PAPPL_SUPPLY_COLOR_ORANGE},         {"violet", PAPPL_SUPPLY_COLOR_VIOLET},
  };
  // Every colour is tried against the colorant before the description is looked at. An empty
  // colorant matches nothing, so a row with no colorant and the description "Cyan Toner" gives
  // cyan.
  for (const std::string &text : {lower(supply.colorant), lower(supply.description)})
    for (const auto &entry : kColors)
      if (text.find(entry.word) != std::string::npos) return entry.color;
  return PAPPL_SUPPLY_COLOR_NO_COLOR;
}

bool isToner(const MibSupply &supply) { return supply.type == kTypeToner || supply.type == kTypeTonerCartridge; }

// hrPrinterDetectedErrorState: bit 0 is the high bit of the first byte.
bool errorBit(const std::string &bits, int bit) {
  // For example, bit 13 is in byte 1 with mask 0x80 >> 5 = 0x04. Bits past the end of the string
  // read as clear, so an empty value gives no reasons.
  size_t byte = static_cast<size_t>(bit / 8);
  return byte < bits.size() && (static_cast<unsigned char>(bits[byte]) & (0x80 >> (bit % 8)));
}

pappl_preason_t errorStateReasons(const std::string &bits) {
  static const struct {
    int bit;
    pappl_preason_t reason;
  } kBits[] = {
      {0, PAPPL_PREASON_MEDIA_LOW},  {1, PAPPL_PREASON_MEDIA_EMPTY}, {2, PAPPL_PREASON_TONER_LOW},
      {3, PAPPL_PREASON_TONER_EMPTY}, {4, PAPPL_PREASON_DOOR_OPEN},  {5, PAPPL_PREASON_MEDIA_JAM},
      {6, PAPPL_PREASON_OFFLINE},    {8, PAPPL_PREASON_INPUT_TRAY_MISSING}, {13, PAPPL_PREASON_MEDIA_EMPTY},
  };
  // Bits 1 and 13 both give MEDIA_EMPTY; the OR merges them into one reason.
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  for (const auto &entry : kBits)
    if (errorBit(bits, entry.bit)) reasons |= entry.reason;
  return reasons;
}

pappl_preason_t alertReason(const MibAlert &alert) {
  constexpr int kGroupInput = 8, kGroupMarkerSupplies = 11;
  // Codes not listed here, and subunit codes in groups other than input and marker supplies, add
  // no reason.
  switch (alert.code) {
    case 3:    // coverOpen
    case 5:    // interlockOpen
      return PAPPL_PREASON_COVER_OPEN;
    case 501:  // doorOpen
      return PAPPL_PREASON_DOOR_OPEN;
    case 8:    // jam
      return PAPPL_PREASON_MEDIA_JAM;
    case 801:  // inputMediaTrayMissing
      return PAPPL_PREASON_INPUT_TRAY_MISSING;
    case 807:  // inputMediaSupplyLow
      return PAPPL_PREASON_MEDIA_LOW;
    case 808:  // inputMediaSupplyEmpty
      return PAPPL_PREASON_MEDIA_EMPTY;
    case 809:  // inputMediaChangeRequest
    case 810:  // inputManualInputRequest
      return PAPPL_PREASON_MEDIA_NEEDED;
    case 1101:  // markerTonerEmpty
      return PAPPL_PREASON_TONER_EMPTY;
    case 1104:  // markerTonerAlmostEmpty
      return PAPPL_PREASON_TONER_LOW;
    case 1107:  // markerWasteTonerReceptacleAlmostFull
      return PAPPL_PREASON_MARKER_WASTE_ALMOST_FULL;
    case 1109:  // markerWasteTonerReceptacleFull
      return PAPPL_PREASON_MARKER_WASTE_FULL;
    case 12:  // subunitAlmostEmpty
      return alert.group == kGroupInput            ? PAPPL_PREASON_MEDIA_LOW
             : alert.group == kGroupMarkerSupplies ? PAPPL_PREASON_MARKER_SUPPLY_LOW
                                                   : PAPPL_PREASON_NONE;
    case 13:  // subunitEmpty
      return alert.group == kGroupInput            ? PAPPL_PREASON_MEDIA_EMPTY
             : alert.group == kGroupMarkerSupplies ? PAPPL_PREASON_MARKER_SUPPLY_EMPTY
                                                   : PAPPL_PREASON_NONE;
    default:
      return PAPPL_PREASON_NONE;
  }
}

pappl_preason_t supplyReasons(const MibSupply &supply) {
  // A negative percent (-1 unknown, -3 some remaining) never raises a reason.
  int percent = supplyPercent(supply);
  if (percent < 0) return PAPPL_PREASON_NONE;
  // supplyPercent has already turned a receptacle's level into how full it is, so 100 means full.
  // Almost-full comes only from alert 1107.
  if (supply.supplyClass == kClassReceptacle)
    return percent >= 100 ? PAPPL_PREASON_MARKER_WASTE_FULL : PAPPL_PREASON_NONE;
  // For example, toner at 5% gives TONER_LOW, at 6% no reason, and at 0 TONER_EMPTY. Other
  // consumed supplies raise a reason only at 0.
  if (isToner(supply))
    return percent == 0 ? PAPPL_PREASON_TONER_EMPTY : percent <= kTonerLowPercent ? PAPPL_PREASON_TONER_LOW
                                                                                  : PAPPL_PREASON_NONE;
  return percent == 0 ? PAPPL_PREASON_MARKER_SUPPLY_EMPTY : PAPPL_PREASON_NONE;
}

// Trays alone say "empty" only when every tray that tells its level is empty: one empty tray
// of several (the bypass tray, most often) is no reason to stop.
pappl_preason_t inputReasons(const std::vector<MibInput> &inputs) {
  // Level -3 counts as known and not empty; other negative levels are skipped. Levels {0, -3} give
  // known 2 and empty 1, so no reason. Levels {0, -2} give known 1 and empty 1, so MEDIA_EMPTY. No
  // trays gives no reason.
  int known = 0, empty = 0;
  for (const MibInput &input : inputs) {
    if (input.level < 0 && input.level != -3) continue;
    ++known;
    if (input.level == 0) ++empty;
  }
  return known > 0 && empty == known ? PAPPL_PREASON_MEDIA_EMPTY : PAPPL_PREASON_NONE;
}

pappl_supply_t makeSupply(const char *description, pappl_supply_color_t color, pappl_supply_type_t type,
                          bool consumed, int level) {
  pappl_supply_t supply{};
  // Copying at most size-1 bytes into the zeroed struct leaves the last byte zero, so a long
  // description is cut short but stays terminated.
  std::strncpy(supply.description, description, sizeof supply.description - 1);
  supply.color = color;
  supply.type = type;
  supply.is_consumed = consumed;
  supply.level = level;
  return supply;
}

}  // namespace

int supplyPercent(const MibSupply &supply) {
  // -3 is checked before the general negative test so that "some remaining" passes through
  // unchanged.
  if (supply.level == -3) return -3;
  // A capacity of zero or below (-1 no limit, -2 unknown) gives no share and would divide by zero.
  if (supply.level < 0 || supply.maxCapacity <= 0) return -1;
  // The product is computed in long, and a level above capacity is capped at 100. For example,
  // level 150 of 600 gives 25, and a receptacle with 150 of 600 left gives 75 full.
  int percent = static_cast<int>(std::min<long>(100, 100L * supply.level / supply.maxCapacity));
  // A receptacle's level is the room left in it; IPP tells how full it is.
  return supply.supplyClass == kClassReceptacle ? 100 - percent : percent;
}

std::vector<pappl_supply_t> papplSupplies(const PrinterMibState &state) {
  std::vector<pappl_supply_t> supplies;
  for (const MibSupply &supply : state.supplies) {
    // Supplies past PAPPL_MAX_SUPPLY are dropped, keeping MIB order.
    if (supplies.size() >= PAPPL_MAX_SUPPLY) break;
    std::string description = supply.description.empty() ? "Supply" : supply.description;
    supplies.push_back(makeSupply(description.c_str(), supplyColor(supply), supplyType(supply.type),
                                  supply.supplyClass != kClassReceptacle, supplyPercent(supply)));
  }
  return supplies;
}

pappl_preason_t mibStateReasons(const PrinterMibState &state) {
  pappl_preason_t reasons = errorStateReasons(state.detectedErrorState) | inputReasons(state.inputs);
  for (const MibAlert &alert : state.alerts) reasons |= alertReason(alert);
  for (const MibSupply &supply : state.supplies) reasons |= supplyReasons(supply);
  // The mask keeps any reason outside kMibReasons out of the result.
  return reasons & kMibReasons;
}

std::vector<pappl_supply_t> unknownSupplies(bool color) {
  // PAPPL's supplies page draws an unknown level as an empty bar and shows the description as
  // it is: the description says the level is unknown, so nobody reads it as empty.
  std::vector<pappl_supply_t> supplies{makeSupply("Black toner (level unknown)", PAPPL_SUPPLY_COLOR_BLACK,
                                                  PAPPL_SUPPLY_TYPE_TONER, true, -1)};
  // A monochrome model shows only black; a colour model adds cyan, magenta and yellow, all with
  // level -1.
  if (color) {
    supplies.push_back(makeSupply("Cyan toner (level unknown)", PAPPL_SUPPLY_COLOR_CYAN, PAPPL_SUPPLY_TYPE_TONER, true, -1));
    supplies.push_back(
        makeSupply("Magenta toner (level unknown)", PAPPL_SUPPLY_COLOR_MAGENTA, PAPPL_SUPPLY_TYPE_TONER, true, -1));
    supplies.push_back(
        makeSupply("Yellow toner (level unknown)", PAPPL_SUPPLY_COLOR_YELLOW, PAPPL_SUPPLY_TYPE_TONER, true, -1));
  }
  return supplies;
}
