/*
 * Pulls a watermark text out of the raw option string and tells custom texts apart from the seven
 * standard codes. The value is read from the first occurrence of key on, and a "=Custom." marker
 * anywhere after it wins over the plain "=".
 */
#include "psfilter/custom_watermark_text.h"

#include "common/raw_option_text.h"

#include <array>

std::string extractCustomOptionText(std::string_view options, std::string_view key, size_t size,
                                    bool *found) {
  if (found) *found = false;
  size_t at = options.find(key);
  if (at == std::string_view::npos) return {};
  std::string_view rest = options.substr(at);
  size_t start;
  // The print dialog writes custom texts as "=Custom.TEXT", possibly in a later option.
  if (size_t custom = rest.find("=Custom."); custom != std::string_view::npos) {
    // 8 is the length of "=Custom.", so for "Watermark=Custom.Hi" the value starts at "H".
    start = custom + 8;
  } else if (size_t equals = rest.find('='); equals != std::string_view::npos) {
    start = equals + 1;
  } else {
    return {};
  }
  if (found) *found = true;
  return rawOptionValue(rest.substr(start), size);
}

bool isCustomWatermarkText(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kStandard = {
      "Confidential", "Original", "Copy", "DoNotPhotoCopy", "Draft", "Final", "Proof"};
  // The comparison is exact and case-sensitive, so "draft" counts as custom.
  for (auto code : kStandard)
    if (text == code) return false;
  return true;
}
