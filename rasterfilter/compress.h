// PCL raster row compression. Each encoder writes into out, which must hold 2 * size + 16
// bytes (the worst case of every method), and returns the number of bytes written.
#pragma once

#include <cstddef>
#include <cstdint>

// Worst-case output size of any method for a row of size bytes.
constexpr size_t compressedBound(size_t size) { return 2 * size + 16; }

// Method 1: (count - 1, value) pairs for runs of up to 256 equal bytes.
size_t compressRunLength(const uint8_t *data, size_t size, uint8_t *out);

// Method 2: TIFF PackBits; runs of 2..127 equal bytes, literals of up to 127 bytes, and a
// lone last byte as a one-byte literal.
size_t compressPackBits(const uint8_t *data, size_t size, uint8_t *out);

// Method 3: delta row against seed (the previous row of the same plane): for each stretch of
// up to 8 changed bytes a command byte ((count - 1) << 5 | offset), extra offset bytes when the
// offset reaches 31, and the new bytes. An unchanged row compresses to nothing.
size_t compressDeltaRow(const uint8_t *data, const uint8_t *seed, size_t size, uint8_t *out);
