/*
 * Unescapes the value at the front of a raw option string.
 */
#include "common/raw_option_text.h"

std::string rawOptionValue(std::string_view text, size_t size) {
  std::string value;
  for (size_t i = 0; i < text.size() && value.size() + 1 < size; ++i) {
    char c = text[i];
    if (c == ' ') break;
    if (c == '\\') {
      if (++i >= text.size()) break;
      c = text[i];
    }
    value.push_back(c);
  }
  return value;
}
