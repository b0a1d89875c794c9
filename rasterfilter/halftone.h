// 8-bit monochrome to 1-bit: tone correction, serpentine error diffusion with randomised
// weights, and bit packing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The C library's unseeded rand() sequence (the additive feedback generator of glibc's
// random()), drawn without a call per pixel. Dots must match that sequence byte for byte.
struct DotRandom {
  std::array<uint32_t, 31> state;
  int front = 3, rear = 0;
  std::vector<uint32_t> window;  // scratch of advance(): the lag window, then the new words
  DotRandom();            // the state rand() has before any srand() call
  uint32_t next();        // the next value rand() would return
  void fill(uint32_t *values, size_t count);  // the next count values
  // The generator words of the next count values (value = word >> 1), valid until the next
  // call: halftoning takes a value only where a pixel leaves an error to spread.
  const uint32_t *advance(size_t count);
};

// A job's halftoning state: the tone table (all 0 until first built) and the one random
// sequence drawn across all rows and pages.
struct HalftoneState {
  std::array<int32_t, 256> toneTable{};
  DotRandom random;
};

// Error rows of one page: per plane an even and an odd row of width + 4 entries (two guard
// entries each side), zero at page start.
struct ErrorRows {
  int width = 0;
  std::vector<int32_t> entries;
  void reset(int rowWidth, int planes);
  int32_t *row(int plane, int parity) { return entries.data() + (static_cast<size_t>(plane) * 2 + parity) * (width + 4); }
};

// Fills the tone table: entry i = (1 - ((255 - i) / 255)^0.58823529)^power * scale * 32767.
void buildToneTable(HalftoneState &state, float power, float scale);

// Halftones width pixels of row in place to 0 (no dot) or 1 (dot), using the plane's error
// rows; an even row number scans left to right, an odd one right to left.
void halftoneRow(HalftoneState &state, ErrorRows &errors, uint8_t *row, int width, int plane, int rowNumber);

// Packs count bytes into bits, most significant bit first; a non-zero byte is a set bit. The
// last byte's unused low bits are 0.
void packBits(const uint8_t *source, uint8_t *destination, size_t count);
