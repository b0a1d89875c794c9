// Decodes the PCL raster stream of tavfilter_pcl back into pages of rows, independently of the
// filter's own encoder: raster transfers with methods 0 to 3, row skips, page ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PclPage {
  int width = 0;        // pixels, from ESC*r#S
  int height = 0;       // rows, from ESC*r#T
  int resolution = 0;   // ESC*t#R
  bool color = false;   // 24-bit RGB rows configured (ESC*v6W)
  int method = 0;       // last compression method announced
  int transfers = 0;    // raster transfers (ESC*b#W and ESC*b#V)
  std::vector<std::string> events;  // "skip N", "row Y", "method M", "start", "end" in order
  // Decoded rows, height entries; rows never sent are zero. A row holds its planes one after
  // the other; monochrome planes are (width + 7) / 8 bytes, colour rows 3 * width.
  std::vector<std::vector<uint8_t>> rows;
  std::string endedBy;  // "formfeed" or "side" (ESC&a0G)
};

struct PclJob {
  std::string pjl;                 // everything before the PCL part
  std::string pcl;                 // the PCL part, up to the closing UEL
  std::string trailer;             // from the closing UEL on
  std::vector<PclPage> pages;
  std::vector<std::string> errors; // malformed data found while reading
};

// Splits a tavfilter_pcl output and decodes its pages.
PclJob readPcl(const std::string &output);

// Decoders of single rows, for tests of the compressors.
std::vector<uint8_t> decodeRunLength(const std::vector<uint8_t> &data);
std::vector<uint8_t> decodePackBits(const std::vector<uint8_t> &data);
std::vector<uint8_t> decodeDeltaRow(const std::vector<uint8_t> &data, const std::vector<uint8_t> &seed);

// Fraction of set bits in a 1-bit page's first width pixels of every row.
double dotDensity(const PclPage &page);
