// Where the encoder's bytes go: a sink the caller supplies (standard output in tavfilter_pcl, a
// device connection in a printer application, a string in a test), fed in blocks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// Takes the next bytes of the job; false when they could not be delivered (the job's output
// has failed and nothing more is offered).
using ByteSink = std::function<bool(std::span<const uint8_t>)>;

// Log lines of the encoder (not status lines: the caller decides where they go).
using RasterLog = std::function<void(std::string_view line)>;

// Buffers the encoder's small writes and hands them to the sink in blocks, and at every flush.
// Remembers the first failure of the sink.
class PclOutput {
 public:
  PclOutput() = default;
  explicit PclOutput(ByteSink sink);
  PclOutput(const PclOutput &) = delete;
  PclOutput &operator=(const PclOutput &) = delete;
  PclOutput(PclOutput &&) = default;
  PclOutput &operator=(PclOutput &&) = default;

  void write(std::string_view bytes);
  void write(std::span<const uint8_t> bytes) {
    write(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  }
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  bool flush();  // false when the sink has failed so far
  bool failed() const { return failed_; }

 private:
  void deliver(std::string_view bytes);
  ByteSink sink_;
  std::vector<char> buf_;
  bool failed_ = false;
};
