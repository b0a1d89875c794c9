#include "rasterfilter/compress.h"

#include <cstring>

size_t compressRunLength(const uint8_t *data, size_t size, uint8_t *out) {
  size_t o = 0;
  for (size_t p = 0; p < size;) {
    uint8_t value = data[p];
    size_t limit = size - p < 256 ? size - p : 256;
    size_t run = 1;
    while (run < limit && data[p + run] == value) ++run;
    out[o++] = static_cast<uint8_t>(run - 1);
    out[o++] = value;
    p += run;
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
      size_t limit = size - p < 127 ? size - p : 127;
      size_t run = 2;
      while (run < limit && data[p + run] == data[p]) ++run;
      out[o++] = static_cast<uint8_t>(1 - static_cast<int>(run));
      out[o++] = data[p];
      p += run;
    } else {
      // The literal stops before a pair of equal bytes and before the last byte.
      size_t length = 1;
      while (length < 127) {
        size_t f = p + length;
        if (f == size - 1 || data[f] == data[f + 1]) break;
        ++length;
      }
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
    size_t start = p;
    while (start < size && data[start] == seed[start]) ++start;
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
