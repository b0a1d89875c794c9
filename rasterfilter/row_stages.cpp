/*
 * Turns raster rows into PCL transfers. isBlankRow lets blank rows be counted instead of sent, and
 * writeMonochromeRow sends the pending skip first, then either one plane or two bit planes from
 * splitBitPlanes. writeRasterTransfer compresses each plane with the method chosen in
 * startRowCompression. For delta row, the seeds in RowCompression must follow the printer's own
 * seed rows across skips and planes.
 */
#include "rasterfilter/row_stages.h"

#include "rasterfilter/compress.h"

#include <algorithm>
#include <cstring>

bool isBlankRow(std::span<const uint8_t> row) {
  const uint8_t *data = row.data();
  size_t size = row.size(), k = 0;
  // Tests eight bytes at a time. memcpy avoids unaligned loads, and a 13-byte row takes one word
  // plus five single bytes.
  for (; k + 8 <= size; k += 8) {
    uint64_t word;
    std::memcpy(&word, data + k, 8);
    if (word) return false;
  }
  for (; k < size; ++k)
    if (data[k]) return false;
  return true;
}

void splitBitPlanes(std::span<const uint8_t> in, std::span<uint8_t> first, std::span<uint8_t> second) {
  size_t planeBytes = std::min(first.size(), second.size());
  size_t inBytes = std::min(in.size(), planeBytes * 2);
  // Outputs are zeroed first because each input byte only ORs in one nibble, and an odd final byte
  // leaves the low nibble 0.
  std::fill(first.begin(), first.end(), 0);
  std::fill(second.begin(), second.end(), 0);
  for (size_t k = 0; k < inBytes; ++k) {
    uint8_t lo = 0, hi = 0;
    for (int p = 0; p < 4; ++p) {
      // For example, 0b11011000 holds pixels 3, 1, 2, 0. The low bits give 1100 and the high bits
      // 1010, so as an even byte first[0] becomes 0xC0 and second[0] 0xA0.
      int pixel = in[k] >> (6 - 2 * p);
      lo |= static_cast<uint8_t>((pixel & 1) << (3 - p));
      hi |= static_cast<uint8_t>(((pixel >> 1) & 1) << (3 - p));
    }
    int shift = (k % 2 == 0) ? 4 : 0;  // even input byte: pixels 0-3 of the output byte
    first[k / 2] |= static_cast<uint8_t>(lo << shift);
    second[k / 2] |= static_cast<uint8_t>(hi << shift);
  }
}

void startRowCompression(RowCompression &c, int method, size_t rowBytes) {
  c.method = method;
  c.packBuffer.clear();
  // compressedBound sizes the buffer for the worst-case output of rowBytes, so no compressor call
  // can overrun it.
  if (method != 0) c.packBuffer.assign(compressedBound(rowBytes), 0);
  // Emptying the seeds makes the first delta-row transfer size them to its data, all zero.
  for (auto &seed : c.seeds) seed.clear();
}

void clearSeedRows(RowCompression &c) {
  for (auto &seed : c.seeds) std::fill(seed.begin(), seed.end(), 0);
}

void writeRasterTransfer(PclOutput &out, RowCompression &c, std::span<const uint8_t> data, char letter, int plane) {
  std::span<const uint8_t> body = data;
  uint8_t *pack = c.packBuffer.data();
  switch (c.method) {
    case 1:
      body = {pack, compressRunLength(data.data(), data.size(), pack)};
      break;
    case 2:
      body = {pack, compressPackBits(data.data(), data.size(), pack)};
      break;
    case 3: {
      std::vector<uint8_t> &seed = c.seeds[static_cast<size_t>(plane)];
      // A change in row length resets the seed to zeros of the new length before compressing
      // against it.
      if (seed.size() != data.size()) seed.assign(data.size(), 0);
      body = {pack, compressDeltaRow(data.data(), seed.data(), data.size(), pack)};
      // The seed takes the raw row after compression, since the next row's delta is taken against
      // what the printer now holds.
      std::copy(data.begin(), data.end(), seed.begin());
      break;
    }
    default:
      break;
  }
  // The count is the size of the compressed body, not the row length; an unknown method sends the
  // raw row.
  out.printf("\x1b*b%zu%c", body.size(), letter);
  out.write(body);
}

void writeMonochromeRow(PclOutput &out, RowCompression &c, int &blankRows, std::span<const uint8_t> row,
                        size_t planeBytes, bool splitPlanes, std::span<uint8_t> scratch) {
  if (blankRows > 0) {
    out.printf("\x1b*b%dY", blankRows);
    blankRows = 0;
    // The skip makes the printer zero its seed rows, so ours are zeroed too, or the next delta
    // would refer to stale rows.
    clearSeedRows(c);
  }
  if (!splitPlanes) {
    writeRasterTransfer(out, c, row.first(planeBytes), 'W', 0);
    return;
  }
  std::span<uint8_t> first = scratch.first(planeBytes), second = scratch.subspan(planeBytes, planeBytes);
  splitBitPlanes(row, first, second);
  // 'V' sends a plane without leaving the row, and the final 'W' advances. Planes 0 and 1 keep
  // separate delta seeds.
  writeRasterTransfer(out, c, first, 'V', 0);
  writeRasterTransfer(out, c, second, 'W', 1);
}
