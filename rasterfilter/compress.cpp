#include "rasterfilter/compress.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The scans below look at eight bytes at a time: rows are mostly long runs (white paper).
static_assert(std::endian::native == std::endian::little, "byte order of the word scans");

constexpr uint64_t kOnes = 0x0101010101010101ULL;

uint64_t word(const uint8_t *data) {
  uint64_t w;
  std::memcpy(&w, data, 8);
  return w;
}

// How many bytes from data[0] on equal data[0], at most limit (limit >= 1).
size_t equalRun(const uint8_t *data, size_t limit) {
  size_t n = 0;
#if defined(__SSE2__)
  const __m128i broadcast = _mm_set1_epi8(static_cast<char>(data[0]));
  for (; n + 16 <= limit; n += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + n));
    unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, broadcast))) & 0xFFFFu;
    if (differ) return n + static_cast<size_t>(std::countr_zero(differ));
  }
#endif
  uint64_t pattern = kOnes * data[0];
  for (; n + 8 <= limit; n += 8)
    if (uint64_t diff = word(data + n) ^ pattern) return n + static_cast<size_t>(std::countr_zero(diff) >> 3);
  while (n < limit && data[n] == data[0]) ++n;
  return n;
}

// The first f in [from, stop) with data[f] == data[f + 1], or stop; data[stop] must exist.
size_t firstEqualPair(const uint8_t *data, size_t from, size_t stop) {
  size_t f = from;
  for (; f + 8 <= stop; f += 8) {
    uint64_t x = word(data + f) ^ word(data + f + 1);
    // Flags the zero bytes of x; the lowest flag is always a true one.
    if (uint64_t zero = (x - kOnes) & ~x & (kOnes << 7)) return f + static_cast<size_t>(std::countr_zero(zero) >> 3);
  }
  while (f < stop && data[f] != data[f + 1]) ++f;
  return f;
}

// The first index from `from` on where data and seed differ, or size.
size_t firstDifference(const uint8_t *data, const uint8_t *seed, size_t from, size_t size) {
  size_t k = from;
  for (; k + 8 <= size; k += 8)
    if (uint64_t diff = word(data + k) ^ word(seed + k)) return k + static_cast<size_t>(std::countr_zero(diff) >> 3);
  while (k < size && data[k] == seed[k]) ++k;
  return k;
}

// Method 1 literal stretch from p: bytes that start no run, each sent as the pair (0, byte). Ends
// at the first byte equal to its successor, or at the last byte (sent by the caller). Returns the
// new p and advances o.
size_t runLengthSingles(const uint8_t *data, size_t p, size_t size, uint8_t *out, size_t &o) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: all sixteen pairs are stored, and o advances past those that precede
  // an equal pair. The stores stay inside the bound: o <= 2 * p and p + 17 <= size.
  const __m128i zero = _mm_setzero_si128();
  while (p + 17 <= size) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + p + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), _mm_unpacklo_epi8(zero, bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + 16), _mm_unpackhi_epi8(zero, bytes));
    unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, next)));
    if (equal) {
      size_t singles = static_cast<size_t>(std::countr_zero(equal));
      o += 2 * singles;
      return p + singles;
    }
    o += 32;
    p += 16;
  }
#endif
  while (p + 1 < size && data[p] != data[p + 1]) {
    out[o++] = 0;
    out[o++] = data[p++];
  }
  return p;
}

}  // namespace

size_t compressRunLength(const uint8_t *data, size_t size, uint8_t *out) {
  size_t o = 0;
  for (size_t p = 0; p < size;) {
    if (p + 1 == size) {  // a lone last byte
      out[o++] = 0;
      out[o++] = data[p++];
    } else if (data[p + 1] == data[p]) {
      size_t run = equalRun(data + p, size - p < 256 ? size - p : 256);
      out[o++] = static_cast<uint8_t>(run - 1);
      out[o++] = data[p];
      p += run;
    } else {
      p = runLengthSingles(data, p, size, out, o);
    }
  }
  return o;
}

size_t compressPackBits(const uint8_t *data, size_t size, uint8_t *out) {
  size_t o = 0;
  size_t p = 0;
  while (p < size) {
    if (p + 1 == size) {  // a lone last byte
      out[o++] = 0;
      out[o++] = data[p++];
    } else if (data[p] == data[p + 1]) {
      size_t run = equalRun(data + p, size - p < 127 ? size - p : 127);
      out[o++] = static_cast<uint8_t>(1 - static_cast<int>(run));
      out[o++] = data[p];
      p += run;
    } else {
      // The literal stops before a pair of equal bytes and before the last byte.
      size_t stop = size - 1 < p + 127 ? size - 1 : p + 127;
      size_t length = firstEqualPair(data, p + 1, stop) - p;
      out[o++] = static_cast<uint8_t>(length - 1);
      std::memcpy(out + o, data + p, length);
      o += length;
      p += length;
    }
  }
  return o;
}

size_t compressDeltaRow(const uint8_t *data, const uint8_t *seed, size_t size, uint8_t *out) {
  size_t o = 0;
  size_t p = 0;     // first byte not yet covered by a command
  while (p < size) {
    size_t start = firstDifference(data, seed, p, size);
    if (start == size) break;
    size_t count = 1;
    while (count < 8 && start + count < size && data[start + count] != seed[start + count]) ++count;
    size_t offset = start - p;
    uint8_t *command = out + o++;
    if (offset < 31) {
      *command = static_cast<uint8_t>((count - 1) << 5 | offset);
    } else {
      // Offsets of 31 and more continue in extra bytes; 255 means another byte follows.
      *command = static_cast<uint8_t>((count - 1) << 5 | 31);
      size_t rest = offset - 31;
      while (rest >= 255) {
        out[o++] = 255;
        rest -= 255;
      }
      out[o++] = static_cast<uint8_t>(rest);
    }
    std::memcpy(out + o, data + start, count);
    o += count;
    p = start + count;
  }
  return o;
}
