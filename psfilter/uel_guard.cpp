#include "psfilter/uel_guard.h"

#include <cstring>

namespace {
constexpr std::string_view kUel = "\x1b%-12345X";
}

std::string_view UelGuard::piece(std::string_view bytes, std::string &scratch) {
  const uint64_t start = offset_;
  offset_ += bytes.size();
  std::string_view out = bytes;
  for (size_t i = 0; i < bytes.size();) {
    const void *hit = std::memchr(bytes.data() + i, '\x1b', bytes.size() - i);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char *>(hit) - bytes.data());
    i = at + 1;
    // Whole, or cut by the end of the piece (a line longer than a piece goes on in the next).
    if (!kUel.starts_with(bytes.substr(at, kUel.size())) || start + at == 0) continue;
    if (out.data() == bytes.data()) {
      scratch.assign(bytes);
      out = scratch;
    }
    scratch[at] = ' ';
    ++count_;
    ++afterEnd_;
  }
  return out;
}
