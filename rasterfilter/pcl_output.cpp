#include "rasterfilter/pcl_output.h"

#include "common/byte_stream.h"

#include <cstdarg>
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
  FormatSpace space;
  va_list args;
  va_start(args, format);
  std::string_view text = formatText(space, format, args);
  va_end(args);
  write(text);
}
