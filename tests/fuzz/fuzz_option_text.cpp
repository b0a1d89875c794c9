// tavfilter_pcl's option-text reader over arbitrary option strings; the first byte picks the
// buffer size, so the cut at size - 1 is checked for every size. The same strings go through the
// argument dump's masking and escaping, whose line must hold no control byte.
#include "common/escape.h"
#include "rasterfilter/option_text.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t limit = data[0];
  std::string options(reinterpret_cast<const char *>(data + 1), size - 1);
  for (const char *name : {"Wtxt", "JobName", "TvLoginID", "Malt"}) {
    std::string text = readOptionText(options.c_str(), name, limit);
    if (limit > 0 && text.size() > limit - 1) __builtin_trap();
    if (limit == 0 && !text.empty()) __builtin_trap();
    readOptionNumber(options.c_str(), name);
  }
  for (unsigned char c : escapeForLog(maskSecretOptions(options)))
    if (c < 0x20 || c == 0x7F) __builtin_trap();
  return 0;
}
