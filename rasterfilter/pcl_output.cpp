#include "rasterfilter/pcl_output.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {
// The block size of the filter's descriptor writer: the sink sees the write pattern it saw.
constexpr size_t kBlockBytes = 32 * 1024;
}  // namespace

PclOutput::PclOutput(ByteSink sink) : sink_(std::move(sink)) { buf_.reserve(kBlockBytes); }

void PclOutput::deliver(std::string_view bytes) {
  if (bytes.empty() || failed_) return;
  if (!sink_ || !sink_({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()})) failed_ = true;
}

bool PclOutput::flush() {
  deliver({buf_.data(), buf_.size()});
  buf_.clear();
  return !failed_;
}

void PclOutput::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > kBlockBytes - buf_.size()) {
    flush();
    if (bytes.size() >= kBlockBytes) {
      deliver(bytes);  // large blocks go straight out
      return;
    }
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

void PclOutput::printf(const char *format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  write(std::string_view(big.data(), static_cast<size_t>(n)));
}
