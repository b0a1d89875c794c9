#include "rasterfilter/option_text.h"

#include <cstdlib>
#include <cstring>

std::string readOptionText(const char *options, const char *name, size_t size) {
  std::string value;
  if (!options || !name || !*name || size == 0) return value;
  const char *at = std::strstr(options, name);
  if (!at) return value;
  size_t nameLength = std::strlen(name);
  // The first occurrence only picks the starting point; the value belongs to the first
  // occurrence from there on that is followed by "=".
  for (;; ++at) {
    at = std::strstr(at, name);
    if (!at) return value;
    if (at[nameLength] == '=') break;
  }
  for (const char *p = at + nameLength + 1; *p && value.size() < size - 1; ++p) {
    if (*p == '\\') {
      if (!*++p) break;
    } else if (*p == ' ') {
      break;
    }
    value += *p;
  }
  return value;
}

float readOptionNumber(const char *options, const char *name) {
  return static_cast<float>(std::atof(readOptionText(options, name, 256).c_str()));
}
