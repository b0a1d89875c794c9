// Row compression: the wire format of methods 1 to 3, checked against known bytes and against
// the tests' own decoders.
#include "rasterfilter/compress.h"
#include "support/pcl_reader.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes runLength(const Bytes &in) {
  Bytes out(compressedBound(in.size()));
  out.resize(compressRunLength(in.data(), in.size(), out.data()));
  return out;
}

Bytes packBitsRow(const Bytes &in) {
  Bytes out(compressedBound(in.size()));
  out.resize(compressPackBits(in.data(), in.size(), out.data()));
  return out;
}

Bytes deltaRow(const Bytes &in, const Bytes &seed) {
  Bytes out(compressedBound(in.size()));
  out.resize(compressDeltaRow(in.data(), seed.data(), in.size(), out.data()));
  return out;
}

// Rows that exercise run and literal boundaries: random bytes from a small alphabet (many runs),
// long runs, alternating bytes, single bytes.
std::vector<Bytes> sampleRows() {
  std::mt19937 rng(7);
  std::vector<Bytes> rows = {{}, {0x61}, {0x61, 0x62}, Bytes(300, 0x61), Bytes(130, 0x61), Bytes(1000, 0)};
  for (int alphabet : {2, 3, 256}) {
    for (size_t size : {1u, 2u, 3u, 126u, 127u, 128u, 129u, 255u, 256u, 257u, 700u}) {
      Bytes row(size);
      for (auto &b : row) b = static_cast<uint8_t>(rng() % alphabet);
      rows.push_back(row);
    }
  }
  Bytes alternating(400);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0xFF : 0x00;
  rows.push_back(alternating);
  return rows;
}

TEST(Compress, KnownEncodings) {
  EXPECT_EQ(runLength(Bytes(300, 0x61)), (Bytes{0xFF, 0x61, 0x2B, 0x61}));
  EXPECT_EQ(packBitsRow({0x61, 0x62, 0x63}), (Bytes{0x01, 0x61, 0x62, 0x00, 0x63}));
  EXPECT_EQ(packBitsRow({0x61, 0x61, 0x62}), (Bytes{0xFF, 0x61, 0x00, 0x62}));
  EXPECT_EQ(packBitsRow({0x61, 0x61, 0x61}), (Bytes{0xFE, 0x61}));
  EXPECT_EQ(packBitsRow(Bytes(130, 0x61)), (Bytes{0x82, 0x61, 0xFE, 0x61}));
  EXPECT_EQ(packBitsRow({0x61, 0x62}), (Bytes{0x00, 0x61, 0x00, 0x62}));
  // A literal stops before an equal pair and is at most 127 bytes.
  EXPECT_EQ(packBitsRow({1, 2, 3, 3, 4}), (Bytes{0x01, 1, 2, 0xFF, 3, 0x00, 4}));
  Bytes ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  Bytes packed = packBitsRow(ramp);
  EXPECT_EQ(packed[0], 126);
  EXPECT_EQ(packed[128], 72 - 1);  // 127..198, then the last byte alone
  EXPECT_EQ(Bytes(packed.end() - 2, packed.end()), (Bytes{0x00, 199}));
}

TEST(Compress, EveryMethodDecodesBackWithinItsBound) {
  for (const Bytes &row : sampleRows()) {
    Bytes rl = runLength(row), pb = packBitsRow(row);
    EXPECT_EQ(decodeRunLength(rl), row) << row.size();
    EXPECT_EQ(decodePackBits(pb), row) << row.size();
    EXPECT_LE(rl.size(), 2 * row.size());
    EXPECT_LE(pb.size(), 2 * row.size());
    for (const Bytes &other : sampleRows()) {
      if (other.size() != row.size()) continue;
      Bytes delta = deltaRow(row, other);
      EXPECT_EQ(decodeDeltaRow(delta, other), row) << row.size();
      EXPECT_LE(delta.size(), compressedBound(row.size()));
    }
  }
}

// Byte-at-a-time encoders as the formats define them: the fast encoders must make the same
// choices, or output stops matching other drivers' byte for byte.
Bytes referenceRunLength(const Bytes &in) {
  Bytes out;
  for (size_t p = 0; p < in.size();) {
    size_t run = 1;
    while (run < 256 && p + run < in.size() && in[p + run] == in[p]) ++run;
    out.push_back(static_cast<uint8_t>(run - 1));
    out.push_back(in[p]);
    p += run;
  }
  return out;
}

Bytes referencePackBits(const Bytes &in) {
  Bytes out;
  for (size_t p = 0; p < in.size();) {
    size_t run = 1;
    while (run < 127 && p + run < in.size() && in[p + run] == in[p]) ++run;
    if (run > 1) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(in[p]);
      p += run;
      continue;
    }
    size_t length = 1;
    while (length < 127 && p + length + 1 < in.size() && in[p + length] != in[p + length + 1]) ++length;
    out.push_back(static_cast<uint8_t>(length - 1));
    out.insert(out.end(), in.begin() + static_cast<long>(p), in.begin() + static_cast<long>(p + length));
    p += length;
  }
  return out;
}

TEST(Compress, SameChoicesAsTheByteAtATimeEncoders) {
  std::mt19937 rng(11);
  std::vector<Bytes> rows = sampleRows();
  // Runs and single bytes of every length around the 16- and 8-byte scan widths.
  for (size_t size = 1; size <= 80; ++size) {
    for (int alphabet : {2, 3, 256}) {
      Bytes row(size);
      for (auto &b : row) b = static_cast<uint8_t>(rng() % alphabet);
      rows.push_back(row);
    }
    for (size_t at = 0; at < size; ++at) {
      Bytes ramp(size);
      for (size_t i = 0; i < size; ++i) ramp[i] = static_cast<uint8_t>(i * 7);
      ramp[at] = ramp[at > 0 ? at - 1 : 0];  // one equal pair somewhere in a stretch of singles
      rows.push_back(ramp);
      Bytes runs(size, 0xFF);
      runs[at] = 0;  // one break somewhere in a run
      rows.push_back(runs);
    }
  }
  for (const Bytes &row : rows) {
    EXPECT_EQ(runLength(row), referenceRunLength(row)) << row.size();
    EXPECT_EQ(packBitsRow(row), referencePackBits(row)) << row.size();
  }
}

TEST(Compress, DeltaRowSendsOnlyTheChanges) {
  Bytes seed(600, 0);
  EXPECT_TRUE(deltaRow(seed, seed).empty());
  Bytes row = seed;
  row[5] = 1;
  EXPECT_EQ(deltaRow(row, seed), (Bytes{0x05, 1}));
  // Nine changed bytes need two commands; a gap of 300 needs extra offset bytes (31 + 255 + 14).
  Bytes wide = seed;
  for (int i = 0; i < 9; ++i) wide[i] = 7;
  EXPECT_EQ(deltaRow(wide, seed), (Bytes{0xE0, 7, 7, 7, 7, 7, 7, 7, 7, 0x00, 7}));
  Bytes far = seed;
  far[300] = 9;
  EXPECT_EQ(deltaRow(far, seed), (Bytes{0x1F, 255, 14, 9}));
  far[300 + 31] = 9;  // next offset exactly 30 from the byte after the first change
  EXPECT_EQ(decodeDeltaRow(deltaRow(far, seed), seed), far);
}

}  // namespace
