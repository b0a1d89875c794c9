// The row stages of a raster page: blank check, bit-plane split, compression and transfer.
// Pure functions over spans; the transfer writes to the output it is given, so the same code
// runs in the filter, in a printer application and in a test.
#pragma once

#include "rasterfilter/pcl_output.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// True when every byte of row is 0 (no dot).
bool isBlankRow(std::span<const uint8_t> row);

// Splits 2-bit pixels into two bit planes: low-order bits to first, high-order bits to second,
// pixel 0 in bit 7. Reads at most 2 * first.size() bytes of in; second has first's size.
void splitBitPlanes(std::span<const uint8_t> in, std::span<uint8_t> first, std::span<uint8_t> second);

// The compression of a page's transfers and what it keeps between rows.
struct RowCompression {
  int method = 0;                             // 0 none, 1 run-length, 2 PackBits, 3 delta row
  std::vector<uint8_t> packBuffer;            // one compressed transfer
  std::array<std::vector<uint8_t>, 2> seeds;  // method 3: the last row sent, per plane
};

// Prepares compression by method for rows of up to rowBytes bytes.
void startRowCompression(RowCompression &compression, int method, size_t rowBytes);

// A blank-row skip zeroes the printer's seed rows; ours follow.
void clearSeedRows(RowCompression &compression);

// One raster transfer "ESC*b<count><letter>" with data compressed by the page's method; plane
// (0 or 1) picks the seed row of method 3.
void writeRasterTransfer(PclOutput &out, RowCompression &compression, std::span<const uint8_t> data, char letter,
                         int plane);

// Sends one monochrome row: first the pending blank-row skip (blankRows, then 0), then the row
// as one plane of planeBytes bytes, or split into two bit planes (scratch holds both) when its
// pixels have two bits or more.
void writeMonochromeRow(PclOutput &out, RowCompression &compression, int &blankRows, std::span<const uint8_t> row,
                        size_t planeBytes, bool splitPlanes, std::span<uint8_t> scratch);
