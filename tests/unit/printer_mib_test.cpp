// How a printer's Printer MIB rows read as PAPPL supplies and printer-state-reasons, and which
// device URIs have an SNMP side to ask.
#include "printerapp/printer_mib.h"
#include "printerapp/printer_supplies_snmp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a toner row from a level and a capacity. Class 3 and type 3 read as a consumed toner
// supply in the cases below, and callers change class, type or description to get other kinds.
MibSupply toner(int level, int max = 1000) {
  MibSupply supply;
  supply.supplyClass = 3;
  supply.type = 3;
  supply.description = "Toner";
  supply.maxCapacity = max;
  supply.level = level;
  return supply;
}

// snmpTargetFor gives no target for URIs without an SNMP side. A socket or snmp URI gets port 161,
// community public and a 60-second interval unless its query sets snmp-port, snmp-community or
// snmp-interval; snmp=off turns the side off.
TEST(PrinterMib, DeviceUrisWithAnSnmpSide) {
  struct Case {
    const char *uri;
    bool asked;
    const char *host;
    int port;
    const char *community;
    int interval;
  } cases[] = {
      {"socket://192.0.2.5:9100", true, "192.0.2.5", 161, "public", 60},
      {"socket://printer.example/?snmp-port=1161&snmp-community=office&snmp-interval=5", true, "printer.example", 1161,
       "office", 5},
      {"snmp://192.0.2.7/", true, "192.0.2.7", 161, "public", 60},
      // Out-of-range numbers keep the defaults.
      {"socket://192.0.2.5/?snmp-port=0&snmp-interval=-4", true, "192.0.2.5", 161, "public", 60},
      {"socket://192.0.2.5:9100/?snmp=off", false, "", 0, "", 0},
      {"file:///var/spool/out.prn", false, "", 0, "", 0},
      {"usb://Tavolen/C3520%20MFP?serial=1", false, "", 0, "", 0},
      {"dnssd://Office._pdl-datastream._tcp.local/", false, "", 0, "", 0},
      {"not a uri", false, "", 0, "", 0},
  };
  for (const Case &c : cases) {
    std::optional<SnmpTarget> target = snmpTargetFor(c.uri);
    // ASSERT ends the case on a mismatch, so the fields below are never read from an empty
    // optional.
    ASSERT_EQ(target.has_value(), c.asked) << c.uri;
    if (!target) continue;
    EXPECT_EQ(target->host, c.host) << c.uri;
    EXPECT_EQ(target->port, c.port) << c.uri;
    EXPECT_EQ(target->community, c.community) << c.uri;
    EXPECT_EQ(target->intervalSeconds, c.interval) << c.uri;
  }
}

// Percent is level over capacity times 100, so 400 of 1000 gives 40, and 1200 of 1000 is held at
// 100. Level -3 stays -3, while level -2 or a capacity of -1 or 0 gives -1. For a receptacle the
// percent counts room left, so 250 of 1000 gives 75.
TEST(PrinterMib, LevelsInPercentAsIppHasThem) {
  MibSupply waste = toner(250, 1000);
  waste.supplyClass = 4;  // a receptacle: its level is the room left
  struct Case {
    MibSupply supply;
    int percent;
  } cases[] = {
      {toner(400), 40}, {toner(0), 0},   {toner(1200), 100}, {toner(-3), -3},
      {toner(-2), -1},  {toner(50, -1), -1}, {toner(50, 0), -1}, {waste, 75},
  };
  for (const Case &c : cases)
    EXPECT_EQ(supplyPercent(c.supply), c.percent) << c.supply.level << "/" << c.supply.maxCapacity;
}

// Each MIB row becomes one pappl_supply_t in the same order. Type numbers 3, 21, 9 and 4 map to
// toner, toner cartridge, OPC and waste toner.
TEST(PrinterMib, SuppliesTakeTheirColourTypeAndName) {
  PrinterMibState state;
  state.supplies.push_back(toner(400));
  state.supplies.back().colorant = "cyan";
  state.supplies.back().description = "Toner C";
  state.supplies.push_back(toner(100));
  state.supplies.back().description = "Magenta Toner Cartridge";
  state.supplies.back().type = 21;
  MibSupply drum = toner(-3);
  drum.type = 9;
  drum.description = "Drum Unit";
  state.supplies.push_back(drum);
  MibSupply waste = toner(100, 100);
  waste.supplyClass = 4;
  waste.type = 4;
  state.supplies.push_back(waste);

  std::vector<pappl_supply_t> supplies = papplSupplies(state);
  ASSERT_EQ(supplies.size(), 4u);
  EXPECT_STREQ(supplies[0].description, "Toner C");
  EXPECT_EQ(supplies[0].color, PAPPL_SUPPLY_COLOR_CYAN);
  EXPECT_EQ(supplies[0].type, PAPPL_SUPPLY_TYPE_TONER);
  EXPECT_EQ(supplies[0].level, 40);
  EXPECT_TRUE(supplies[0].is_consumed);
  // Without a colorant the colour is read from the description, here from the word Magenta.
  EXPECT_EQ(supplies[1].color, PAPPL_SUPPLY_COLOR_MAGENTA);  // from the description
  EXPECT_EQ(supplies[1].type, PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE);
  EXPECT_EQ(supplies[2].type, PAPPL_SUPPLY_TYPE_OPC);
  EXPECT_EQ(supplies[2].color, PAPPL_SUPPLY_COLOR_NO_COLOR);
  EXPECT_EQ(supplies[2].level, -3);
  EXPECT_EQ(supplies[3].type, PAPPL_SUPPLY_TYPE_WASTE_TONER);
  // The receptacle is not consumed, and being full at 100 of 100 it shows 0 percent of room left.
  EXPECT_FALSE(supplies[3].is_consumed);
  EXPECT_EQ(supplies[3].level, 0);

  state.supplies.assign(40, toner(10));
  // Forty rows are more than PAPPL can hold, so the list is cut at PAPPL_MAX_SUPPLY.
  EXPECT_EQ(papplSupplies(state).size(), static_cast<size_t>(PAPPL_MAX_SUPPLY));
}

// mibStateReasons ORs reasons from alerts (group and code), from the detected error state bytes,
// from supply percents and from input trays. Each lambda builds a state with just one of these
// sources filled, so each case shows one path.
TEST(PrinterMib, AlertsErrorBitsSuppliesAndTraysGiveTheStateReasons) {
  auto alert = [](int group, int code) {
    PrinterMibState state;
    state.alerts.push_back({group, code, ""});
    return state;
  };
  // The error state is a byte string, and both one-byte and two-byte strings are accepted.
  auto bits = [](std::string bytes) {
    PrinterMibState state;
    state.detectedErrorState = bytes;
    return state;
  };
  auto supplies = [](MibSupply supply) {
    PrinterMibState state;
    state.supplies.push_back(supply);
    return state;
  };
  auto trays = [](std::vector<int> levels) {
    PrinterMibState state;
    // Each tray has capacity 500 and the given level; -2 is an unknown level.
    for (int level : levels) state.inputs.push_back({"Tray", 500, level});
    return state;
  };
  // A receptacle at level 0 has no room left, which the waste-full case reads as full.
  MibSupply fullWaste = toner(0, 100);
  fullWaste.supplyClass = 4;
  struct Case {
    const char *what;
    PrinterMibState state;
    pappl_preason_t reasons;
  } cases[] = {
      {"nothing to report", PrinterMibState{}, PAPPL_PREASON_NONE},
      {"empty tray alert", alert(8, 808), PAPPL_PREASON_MEDIA_EMPTY},
      {"cover open alert", alert(6, 3), PAPPL_PREASON_COVER_OPEN},
      {"door open alert", alert(6, 501), PAPPL_PREASON_DOOR_OPEN},
      {"jam alert", alert(13, 8), PAPPL_PREASON_MEDIA_JAM},
      {"toner almost empty alert", alert(11, 1104), PAPPL_PREASON_TONER_LOW},
      {"input subunit empty", alert(8, 13), PAPPL_PREASON_MEDIA_EMPTY},
      {"marker supply subunit empty", alert(11, 13), PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
      {"an alert we do not map", alert(5, 1501), PAPPL_PREASON_NONE},
      {"jammed bit", bits(std::string("\x04\x00", 2)), PAPPL_PREASON_MEDIA_JAM},
      {"no paper and low toner bits", bits(std::string("\x60", 1)), PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_TONER_LOW},
      {"input tray empty bit", bits(std::string("\x00\x04", 2)), PAPPL_PREASON_MEDIA_EMPTY},
      {"door open and offline bits", bits(std::string("\x0a", 1)), PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_OFFLINE},
      {"toner empty", supplies(toner(0)), PAPPL_PREASON_TONER_EMPTY},
      {"toner at 3%", supplies(toner(30)), PAPPL_PREASON_TONER_LOW},
      {"toner at 40%", supplies(toner(400)), PAPPL_PREASON_NONE},
      {"waste full", supplies(fullWaste), PAPPL_PREASON_MARKER_WASTE_FULL},
      {"one tray of two empty", trays({0, 200}), PAPPL_PREASON_NONE},
      {"every tray empty", trays({0, 0}), PAPPL_PREASON_MEDIA_EMPTY},
      {"trays of unknown level", trays({-2, -2}), PAPPL_PREASON_NONE},
  };
  // Toner reasons follow the percent: 0 of 1000 is empty, 30 of 1000 (3 percent) is low and 40
  // percent gives nothing. Trays give media empty only when every tray is at 0. One empty tray of
  // two, or unknown levels, give nothing.
  for (const Case &c : cases) EXPECT_EQ(mibStateReasons(c.state), c.reasons) << c.what;
}

}  // namespace
