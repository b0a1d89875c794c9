// The checks that keep forged or unusable raster page headers away from the page encoder.
#pragma once

#include <cups/raster.h>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

// Why a page header cannot be converted safely ("ERROR: ..." line), or none when it can.
std::optional<std::string> pageHeaderProblem(const cups_page_header2_t &header);

// A header field of enum type as the 32-bit number the stream held; read by copy, since a value
// outside the enum must never be loaded as the enum.
template <typename Field>
uint32_t rawHeaderField(const Field &field) {
  static_assert(sizeof(Field) == sizeof(uint32_t));
  uint32_t value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// Colours per pixel of a colour space: 4 CMYK, 3 RGB or CMY, else 1.
int colorsOfSpace(unsigned space);
