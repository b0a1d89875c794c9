// The custom watermark text reader over arbitrary option strings.
#include "psfilter/custom_watermark_text.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string options(reinterpret_cast<const char *>(data), size);
  std::string text = extractCustomOptionText(options, "Wtxt", 64);
  if (text.size() > 63) __builtin_trap();
  isCustomWatermarkText(text);
  return 0;
}
