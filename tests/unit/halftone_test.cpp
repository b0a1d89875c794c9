// Tone table, error diffusion and bit packing for 8-bit monochrome pages.
#include "rasterfilter/halftone.h"
#include "support/reference_halftone.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {

TEST(Halftone, RandomSequenceIsTheUnseededCLibraryOne) {
  std::srand(1);  // the state rand() starts in
  DotRandom random;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(random.next(), static_cast<uint32_t>(std::rand())) << i;
  // Bulk draws continue the same sequence, across odd batch sizes.
  std::vector<uint32_t> batch(4099);
  for (size_t size : {1u, 30u, 31u, 64u, 65u, 4099u}) {
    random.fill(batch.data(), size);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(batch[i], static_cast<uint32_t>(std::rand())) << size << " " << i;
  }
  EXPECT_EQ(random.next(), static_cast<uint32_t>(std::rand()));
}

TEST(Halftone, ToneTableValues) {
  HalftoneState state;
  buildToneTable(state, 1.0f, 1.0f);
  const std::pair<int, int> expected[] = {{0, 0}, {1, 76}, {2, 151}, {8, 609}, {16, 1225}, {32, 2485},
                                          {64, 5122}, {128, 11022}, {192, 18370}, {254, 31509}, {255, 32767}};
  for (auto [index, value] : expected) EXPECT_EQ(state.toneTable[index], value) << index;
}

TEST(Halftone, MatchesTheReferenceDotForDot) {
  const int width = 203, rows = 120;
  HalftoneState state;
  buildToneTable(state, 1.0f, 1.0f);
  ErrorRows errors;
  errors.reset(width, 1);
  ReferenceHalftoner reference(width);
  EXPECT_EQ(reference.table, state.toneTable);
  std::srand(1);
  std::mt19937 rng(3);
  for (int y = 0; y < rows; ++y) {
    std::vector<uint8_t> row(width);
    // Noise, ramps, and flat white / black / near-white / near-black stretches next to each other.
    for (int x = 0; x < width; ++x) {
      switch (y / 20) {
        case 0: row[x] = static_cast<uint8_t>(rng()); break;
        case 1: row[x] = static_cast<uint8_t>((x * 255 / width + y) & 0xFF); break;
        case 2: row[x] = (x / 17) % 2 ? 255 : 0; break;
        case 3: row[x] = static_cast<uint8_t>((x / 9) % 3 == 0 ? 1 : (x / 9) % 3 == 1 ? 254 : 0); break;
        default: row[x] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : (x / 25) % 2 ? 255 : 0); break;
      }
    }
    std::vector<uint8_t> expected = row;
    reference.row(expected.data(), y);
    halftoneRow(state, errors, row.data(), width, 0, y);
    ASSERT_EQ(row, expected) << "row " << y;
  }
}

TEST(Halftone, SparseGreysInWhiteMatchTheReference) {
  // Long white stretches passed over in blocks, broken by single grey pixels at the row ends, at
  // block edges and in the middle: the error they leave must reach the pixels and rows after,
  // so the error rows must match too (a lost error rarely flips a dot at once).
  const int widths[] = {9, 16, 17, 203};
  for (int width : widths) {
    HalftoneState state;
    buildToneTable(state, 1.0f, 1.0f);
    ErrorRows errors;
    errors.reset(width, 1);
    ReferenceHalftoner reference(width);
    std::srand(1);
    for (int y = 0; y < 64; ++y) {
      std::vector<uint8_t> row(width, 0);
      int marks[] = {0, width - 1, 8 * (y % 5) + y % 3, width / 2 + y % 9};
      // Levels 2 and 3 leave errors too small to lift the white pixels they reach.
      const uint8_t levels[] = {2, 3, 40, 90, 140, 250};
      if (y % 4 != 3)
        for (int x : marks)
          if (x < width) row[x] = levels[(x + y) % 6];
      std::vector<uint8_t> expected = row;
      reference.row(expected.data(), y);
      halftoneRow(state, errors, row.data(), width, 0, y);
      ASSERT_EQ(row, expected) << "width " << width << " row " << y;
      for (int parity : {0, 1}) {
        const int32_t *ours = errors.row(0, parity);
        const std::vector<int32_t> &theirs = parity ? reference.odd : reference.even;
        for (int i = 2; i < width + 2; ++i)
          ASSERT_EQ(ours[i], theirs[i]) << "width " << width << " row " << y << " entry " << i;
      }
    }
  }
}

TEST(Halftone, SolidLevels) {
  const int width = 600;
  HalftoneState state;
  buildToneTable(state, 1.0f, 1.0f);
  ErrorRows errors;
  errors.reset(width, 1);
  std::vector<uint8_t> full(width, 255);
  halftoneRow(state, errors, full.data(), width, 0, 0);
  EXPECT_EQ(full, std::vector<uint8_t>(width, 1));
  // Full ink leaves no error behind.
  for (int32_t e : errors.entries) EXPECT_EQ(e, 0);
  std::vector<uint8_t> none(width, 0);
  halftoneRow(state, errors, none.data(), width, 0, 1);
  EXPECT_EQ(none, std::vector<uint8_t>(width, 0));

  // Half grey prints about a third of the dots.
  ErrorRows fresh;
  fresh.reset(width, 1);
  int dots = 0;
  for (int y = 0; y < 100; ++y) {
    std::vector<uint8_t> half(width, 128);
    halftoneRow(state, fresh, half.data(), width, 0, y);
    for (uint8_t d : half) dots += d;
  }
  EXPECT_NEAR(dots / (100.0 * width), 86.0 / 255.0, 0.02);
}

TEST(Halftone, PackBits) {
  const uint8_t in[] = {1, 0, 0, 0, 0, 0, 0, 1, 1};
  uint8_t out[2] = {0xAA, 0xAA};
  packBits(in, out, 9);
  EXPECT_EQ(out[0], 0x81);
  EXPECT_EQ(out[1], 0x80);
  // Every pattern of eight, with arbitrary non-zero bytes (0x80, 0x01, 0xFF among them).
  const uint8_t marks[] = {1, 0x80, 0xFF, 0x7F, 0x40};
  for (int pattern = 0; pattern < 256; ++pattern) {
    uint8_t bytes[8], packed = 0;
    for (int k = 0; k < 8; ++k) bytes[k] = (pattern >> (7 - k)) & 1 ? marks[(pattern + k) % 5] : 0;
    packBits(bytes, &packed, 8);
    ASSERT_EQ(packed, pattern);
  }
}

}  // namespace
