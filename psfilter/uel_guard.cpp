#include "psfilter/uel_guard.h"

#include <cstring>

namespace {
constexpr std::string_view kUel = "\x1b%-12345X";
}

void UelGuard::documentEnded() {
  // An earlier "%%EOF" was not the last: what followed it was still the body.
  ended_ = true;
  afterEnd_.clear();
}

std::string_view UelGuard::piece(std::string_view bytes, bool body, std::string &scratch) {
  const uint64_t start = offset_;
  offset_ += bytes.size();
  if (!body) return bytes;
  std::string_view out = bytes;
  for (size_t i = 0; i < bytes.size();) {
    const void *hit = std::memchr(bytes.data() + i, '\x1b', bytes.size() - i);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char *>(hit) - bytes.data());
    i = at + 1;
    // Whole, or cut by the end of the piece (a line longer than a piece goes on in the next).
    if (!kUel.starts_with(bytes.substr(at, kUel.size()))) continue;
    if (out.data() == bytes.data()) {
      scratch.assign(bytes);
      out = scratch;
    }
    scratch[at] = ' ';
    ++count_;
    if (ended_ && afterEnd_.size() < kKeptAfterEnd) afterEnd_.push_back(start + at);
  }
  return out;
}
