// Buffered reading by lines and writing to file descriptors, without stdio or cups_file_t.
// Job data is binary: every piece is handled by its length, zero bytes included.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads a file descriptor in the pieces cupsFileGetLine(fp, buf, 8192) yields: a piece ends after
// LF, CR or CR LF, and holds at most 8190 bytes, or 8191 when a CR at its end is followed by LF.
class LineReader {
 public:
  static constexpr size_t kLineBytes = 8192;  // the line buffer the pieces fit, terminator included

  explicit LineReader(int fd = -1);
  void reset(int fd);  // reads fd from its current position, dropping anything buffered

  // The next piece, valid until the next call; empty at the end of the input or on a read error.
  std::string_view next();
  // Up to n raw bytes, following the last piece; fewer only at the end of the input.
  size_t read(char *dst, size_t n);
  bool failed() const { return failed_; }

  // Bytes handed out (pieces and raw reads) since the last reset: the file offset of the next
  // byte when the reader was reset at the start of the file.
  uint64_t position() const { return position_; }
  // Up to n bytes of the file at offset, without moving this reader (a file, not a pipe);
  // fewer at the end of the file, -1 on a read error.
  long readAt(uint64_t offset, char *dst, size_t n) const;

  // A blocked read gives up, like a read error, once stop() answers true; it is asked before
  // every read, and at least every quarter second while the input has nothing to give.
  void stopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }

 private:
  bool fill(size_t want);  // makes at least want bytes available unless the input ends
  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  size_t noCrBefore_ = 0;  // buf_ holds no CR between pos_ and this index
  uint64_t position_ = 0;
  bool eof_ = false, failed_ = false;
  bool mayBlock_ = true;  // the last read gave less than asked: the next one may wait
  std::function<bool()> stop_;
};

// printf-style text for the writers: formatted into space.small when it fits (no allocation on
// the per-row paths), else into space.big. Empty on a format error.
struct FormatSpace {
  char small[1024];
  std::string big;
};
std::string_view formatText(FormatSpace &space, const char *format, va_list args);

// Buffered writer on a file descriptor; remembers the first write error.
class FdWriter {
 public:
  explicit FdWriter(int fd = -1);
  ~FdWriter();
  FdWriter(const FdWriter &) = delete;
  FdWriter &operator=(const FdWriter &) = delete;

  void reset(int fd);
  // Sends what is written to sink instead of a descriptor (false from sink: a write error).
  void reset(std::function<bool(std::string_view)> sink);
  void write(std::string_view bytes);
  void write(const char *data, size_t n) { write(std::string_view(data, n)); }
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void vprintf(const char *format, va_list args);
  bool flush();  // false when any write so far failed
  bool failed() const { return failed_; }
  int errorNumber() const { return errno_; }

  // A blocked write gives up, as a failed write (ECANCELED), once stop() answers true; it is
  // asked before every write, and at least every quarter second while the output takes nothing.
  void stopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }

 private:
  void writeAll(const char *data, size_t size);
  int fd_;
  std::function<bool(std::string_view)> sink_;
  std::function<bool()> stop_;
  bool mayBlock_ = true;  // the last write took less than given: the next one may wait
  std::vector<char> buf_;
  size_t used_ = 0;
  bool failed_ = false;
  int errno_ = 0;
};
