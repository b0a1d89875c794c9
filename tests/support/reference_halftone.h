// The 8-bit to 1-bit halftoner written plainly from its description, with the C library's
// rand(), to check the filter's fast one against: tone table, serpentine error diffusion with
// random weights, one draw per pixel in scan order.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct ReferenceHalftoner {
  std::array<int32_t, 256> table{};
  std::vector<int32_t> even, odd;
  int width;

  explicit ReferenceHalftoner(int w) : even(w + 4, 0), odd(w + 4, 0), width(w) {
    float s = 32767.0f;
    for (int i = 0; i < 256; ++i) {
      float t = static_cast<float>(255 - i) / 255.0f;
      float u = static_cast<float>(1.0 - std::pow(static_cast<double>(t), 0.58823529));
      table[i] = static_cast<int32_t>(static_cast<double>(u) * s + 0.5);
    }
  }

  // Halftones one row in place to 0 / 1.
  void row(uint8_t *pixels, int rowNumber) {
    bool forward = rowNumber % 2 == 0;
    std::vector<int32_t> &cur = forward ? even : odd, &nxt = forward ? odd : even;
    int step = forward ? 1 : -1;
    for (int n = 0; n < width; ++n) {
      int x = forward ? n : width - 1 - n;
      int i = x + 2;
      int v = std::clamp((table[pixels[x]] + cur[i]) / 128, 0, 255);
      int q = v <= 127 ? v / 15 : (255 - v) / 15;
      int e = v <= 127 ? v : v - 255;
      pixels[x] = v <= 127 ? 0 : 1;
      int w = 8 - q + std::rand() % (2 * q + 1);
      int a = w * e, b = (16 - w) * e;
      cur[i] = 0;
      cur[i + step] += 4 * a;
      cur[i + 2 * step] += 2 * a;
      nxt[i - 2 * step] += b;
      nxt[i - step] += 2 * b;
      nxt[i] += 4 * b;
      nxt[i + step] += 2 * a;
      nxt[i + 2 * step] += b;
    }
  }
};
