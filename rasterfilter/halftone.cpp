#include "rasterfilter/halftone.h"

#include <bit>
#include <cmath>
#include <cstring>

DotRandom::DotRandom() {
  // glibc's srandom(1): a Lehmer sequence fills the table, then 310 values are thrown away.
  int32_t word = 1;
  state[0] = 1;
  for (int i = 1; i < 31; ++i) {
    int32_t hi = word / 127773, lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    state[i] = static_cast<uint32_t>(word);
  }
  for (int i = 0; i < 310; ++i) next();
}

uint32_t DotRandom::next() {
  state[front] += state[rear];
  uint32_t value = state[front] >> 1;
  if (++front == 31) front = 0;
  if (++rear == 31) rear = 0;
  return value;
}

const uint32_t *DotRandom::advance(size_t count) {
  // In the generator's own terms: r[k] = r[k - 31] + r[k - 3], value r[k] >> 1. Unrolled three
  // times, r[k] = r[k - 12] + r[k - 31] + r[k - 34] + r[k - 37] + r[k - 40]: four words at a
  // time, each block reading the block written three blocks before it whole (a read across two
  // recent writes would stall on the store buffer).
  window.resize(31 + count);
  uint32_t *r = window.data();
  // The lag window oldest first: the value at front is r[k - 31], the one at rear r[k - 3].
  for (int i = 0; i < 31; ++i) r[i] = state[(front + i) % 31];
  size_t end = 31 + count, k = 31;
  for (; k < end && k < 40; ++k) r[k] = r[k - 31] + r[k - 3];
  typedef uint32_t Words __attribute__((vector_size(16)));
  auto load = [r](size_t at) {
    Words w;
    std::memcpy(&w, r + at, sizeof w);
    return w;
  };
  for (; k + 4 <= end; k += 4) {
    Words sum = load(k - 12) + load(k - 31) + load(k - 34) + load(k - 37) + load(k - 40);
    std::memcpy(r + k, &sum, sizeof sum);
  }
  for (; k < end; ++k) r[k] = r[k - 31] + r[k - 3];
  for (int i = 0; i < 31; ++i) state[i] = r[count + i];
  front = 0;
  rear = 28;
  return r + 31;
}

void DotRandom::fill(uint32_t *values, size_t count) {
  const uint32_t *words = advance(count);
  for (size_t k = 0; k < count; ++k) values[k] = words[k] >> 1;
}

void ErrorRows::reset(int rowWidth, int planes) {
  width = rowWidth;
  entries.assign(static_cast<size_t>(planes) * 2 * (rowWidth + 4), 0);
}

void buildToneTable(HalftoneState &state, float power, float scale) {
  float s = scale * 32767.0f;
  for (int i = 0; i < 256; ++i) {
    float t = static_cast<float>(255 - i) / 255.0f;
    float u = static_cast<float>(1.0 - std::pow(static_cast<double>(t), 0.58823529));
    state.toneTable[i] = static_cast<int32_t>(std::pow(static_cast<double>(u), static_cast<double>(power)) * s + 0.5);
  }
}

namespace {

// What a grey level v (1..254) leaves: the error e, the weight floor 8 - q and the random
// spread 2q + 1 with its fastmod constant (rand() mod (2q + 1) without a division).
struct Level {
  uint64_t magic;
  int32_t error;
  int32_t weightBase;
  uint32_t spread;
};

struct LevelTable {
  Level level[256];
  LevelTable() {
    for (int v = 0; v < 256; ++v) {
      int q = v <= 127 ? v / 15 : (255 - v) / 15;
      uint32_t spread = static_cast<uint32_t>(2 * q + 1);
      level[v] = {UINT64_MAX / spread + 1, v >= 128 ? v - 255 : v, 8 - q, spread};
    }
  }
};
const LevelTable kLevels;

// True when the 8 pixels after pixel x in direction step are white and no error waits for them.
template <int step>
bool eightBlank(const uint8_t *row, const int32_t *current, int x) {
  const uint8_t *pixels = step > 0 ? row + x + 1 : row + x - 8;
  const int32_t *errors = step > 0 ? current + x + 3 : current + x - 6;
  uint64_t bytes;
  std::memcpy(&bytes, pixels, 8);
  int32_t any = 0;
  for (int j = 0; j < 8; ++j) any |= errors[j];
  return (bytes | static_cast<uint64_t>(static_cast<uint32_t>(any))) == 0;
}

// One scan in direction step (+1 or -1). Entry i of the error rows is pixel i - 2. Error for
// the current row ahead is carried in registers; the next row, zero on entry (every entry is
// cleared when it is read), is written once per entry from a sliding window.
template <int step>
void diffuseRow(const int32_t *table, const uint32_t *words, int32_t *current, int32_t *next, uint8_t *row,
                int width) {
  // With nothing carried, a white pixel with no error waiting stays white and changes nothing:
  // its next-row entry is already 0. Such stretches, most of a page, are passed over 8 at once.
  const bool blankStaysBlank = table[0] < 128;
  int x = step > 0 ? 0 : width - 1;
  int32_t carry0 = 0, carry1 = 0;           // current row: pixel x, pixel x + step
  int32_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;   // next row: x - 2 step ... x + step
  for (int n = 0; n < width; ++n, x += step) {
    int i = x + 2;
    int32_t sum = table[row[x]] + current[i] + carry0;
    current[i] = 0;
    // Levels 0 and 255 (sum / 128 truncated and clamped) leave no error: white and solid
    // areas skip the weighting.
    if (sum < 128 || sum >= 255 * 128) {
      row[x] = sum >= 255 * 128;
      carry0 = carry1;
      carry1 = 0;
      next[i - 2 * step] = w0;
      w0 = w1;
      w1 = w2;
      w2 = w3;
      w3 = 0;
      if (blankStaysBlank && (carry0 | w0 | w1 | w2) == 0) {
        while (n + 8 < width && eightBlank<step>(row, current, x)) {
          n += 8;
          x += 8 * step;
        }
      }
      continue;
    }
    const Level &level = kLevels.level[sum >> 7];
    int32_t e = level.error;
    row[x] = e < 0;
    uint64_t low = level.magic * (words[n] >> 1);
    int32_t random = static_cast<int32_t>((static_cast<unsigned __int128>(low) * level.spread) >> 64);
    int32_t w = level.weightBase + random;
    int32_t a = w * e, b = (16 - w) * e;
    carry0 = carry1 + 4 * a;
    carry1 = 2 * a;
    next[i - 2 * step] = w0 + b;   // final: no later pixel reaches it
    w0 = w1 + 2 * b;
    w1 = w2 + 4 * b;
    w2 = w3 + 2 * a;
    w3 = b;
  }
  // The entries left in the window lie at the row end and its guards.
  int i = x + 2;  // one step past the last pixel
  next[i - 2 * step] = w0;
  next[i - step] = w1;
  next[i] = w2;
  next[i + step] = w3;
}

}  // namespace

void halftoneRow(HalftoneState &state, ErrorRows &errors, uint8_t *row, int width, int plane, int rowNumber) {
  if (width <= 0) return;
  const uint32_t *words = state.random.advance(static_cast<size_t>(width));
  int parity = rowNumber & 1;
  int32_t *current = errors.row(plane, parity);
  int32_t *next = errors.row(plane, parity ^ 1);
  if (parity == 0)
    diffuseRow<1>(state.toneTable.data(), words, current, next, row, width);
  else
    diffuseRow<-1>(state.toneTable.data(), words, current, next, row, width);
}

void packBits(const uint8_t *source, uint8_t *destination, size_t count) {
  static_assert(std::endian::native == std::endian::little, "byte order of the word packing");
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  size_t whole = count / 8;
  for (size_t k = 0; k < whole; ++k, source += 8) {
    uint64_t w;
    std::memcpy(&w, source, 8);
    // 0x01 in every non-zero byte, then one multiply gathers byte k into bit 7 - k.
    uint64_t set = (((w & kLow7) + kLow7) | w) >> 7 & 0x0101010101010101ULL;
    destination[k] = static_cast<uint8_t>((set * 0x8040201008040201ULL) >> 56);
  }
  if (size_t rest = count % 8) {
    uint8_t byte = 0;
    for (size_t j = 0; j < rest; ++j)
      if (source[j]) byte |= static_cast<uint8_t>(0x80 >> j);
    destination[whole] = byte;
  }
}
