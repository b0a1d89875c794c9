// The printer option file reader over arbitrary file contents and key names.
#include "common/option_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/tav-fuzz-option-file-" + std::to_string(getpid()) + ".cfg";
  // The first line of the input is the key to look up; the rest is the file.
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t newline = text.find('\n');
  std::string key = newline == std::string::npos ? text : text.substr(0, newline);
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (newline != std::string::npos) std::fwrite(text.data() + newline + 1, 1, size - newline - 1, f);
    std::fclose(f);
  }
  if (auto value = lookupOptionFile(path, key)) {
    if (value->empty()) __builtin_trap();  // an empty value must read as absent
    firstSemicolonPiece(*value);
  }
  return 0;
}
