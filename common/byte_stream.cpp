#include "common/byte_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {
constexpr size_t kReadBlock = 32 * 1024;
constexpr size_t kWriteBlock = 32 * 1024;
constexpr int kStopPollMs = 250;

// Waits until fd is ready for events; false once stop() answers true. A signal that arrives
// just before the wait is noticed at the next quarter second.
//
// The wait costs a system call, so it is spent only where a read or write may block: after one
// that gave or took less than asked (a drained pipe, a full one, a signal) or would have blocked.
// Otherwise only the flag is asked; a SIGTERM ends a read or write that blocks all the same (its
// handler has no SA_RESTART), and the next round waits here.
bool awaitReady(int fd, short events, const std::function<bool()> &stop) {
  for (;;) {
    if (stop()) return false;
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, kStopPollMs);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the read or write itself report the fault
  }
}
}  // namespace

LineReader::LineReader(int fd) : fd_(fd), buf_(kReadBlock + kLineBytes) {}

void LineReader::reset(int fd) {
  fd_ = fd;
  pos_ = end_ = noCrBefore_ = 0;
  position_ = 0;
  eof_ = failed_ = false;
  mayBlock_ = true;
}

long LineReader::readAt(uint64_t offset, char *dst, size_t n) const {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got > 0) done += static_cast<size_t>(got);
    else if (got < 0 && errno == EINTR) continue;
    else if (got < 0) return -1;
    else break;
  }
  return static_cast<long>(done);
}

bool LineReader::fill(size_t want) {
  if (end_ - pos_ >= want) return true;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    noCrBefore_ = noCrBefore_ > pos_ ? noCrBefore_ - pos_ : 0;
    pos_ = 0;
  }
  while (end_ < want && !eof_) {
    if (stop_ && (mayBlock_ ? !awaitReady(fd_, POLLIN, stop_) : stop_())) {
      failed_ = eof_ = true;
      break;
    }
    const size_t room = buf_.size() - end_;
    ssize_t n = ::read(fd_, buf_.data() + end_, room);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      mayBlock_ = static_cast<size_t>(n) < room;
    } else if (n < 0 && errno == EINTR) {
      mayBlock_ = true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stop_) {
      mayBlock_ = true;
    } else {
      if (n < 0) failed_ = true;
      eof_ = true;
    }
  }
  return end_ - pos_ >= want;
}

std::string_view LineReader::next() {
  constexpr size_t kMaxPiece = kLineBytes - 2;  // cupsFileGetLine stops at buflen - 2 bytes
  // One byte more than a piece, so a CR at the piece's end can see its LF.
  if (end_ - pos_ <= kMaxPiece) fill(kMaxPiece + 1);
  size_t avail = end_ - pos_;
  if (avail == 0) return {};
  const char *start = buf_.data() + pos_;
  size_t limit = avail < kMaxPiece ? avail : kMaxPiece;
  const char *lf = static_cast<const char *>(std::memchr(start, '\n', limit));
  size_t scan = lf ? static_cast<size_t>(lf - start) : limit;
  // Most jobs hold no CR, or few: one scan ahead over the whole buffer serves many lines.
  const char *cr = nullptr;
  if (noCrBefore_ < pos_ + scan) {
    const size_t from = noCrBefore_ > pos_ ? noCrBefore_ : pos_;
    const void *found = std::memchr(buf_.data() + from, '\r', end_ - from);
    noCrBefore_ = found ? static_cast<size_t>(static_cast<const char *>(found) - buf_.data()) : end_;
    if (noCrBefore_ < pos_ + scan) cr = buf_.data() + noCrBefore_;
  }
  size_t len;
  if (cr) {
    len = static_cast<size_t>(cr - start) + 1;
    if (len < avail && start[len] == '\n') ++len;
  } else if (lf) {
    len = scan + 1;
  } else {
    len = limit;
  }
  pos_ += len;
  position_ += len;
  return {start, len};
}

size_t LineReader::read(char *dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !fill(1)) break;
    size_t take = end_ - pos_;
    if (take > n - done) take = n - done;
    std::memcpy(dst + done, buf_.data() + pos_, take);
    pos_ += take;
    done += take;
  }
  position_ += done;
  return done;
}

FdWriter::FdWriter(int fd) : fd_(fd), buf_(kWriteBlock) {}

FdWriter::~FdWriter() { flush(); }

void FdWriter::reset(int fd) {
  flush();
  fd_ = fd;
  sink_ = nullptr;
  failed_ = false;
  errno_ = 0;
  mayBlock_ = true;
}

void FdWriter::reset(std::function<bool(std::string_view)> sink) {
  flush();
  fd_ = -1;
  sink_ = std::move(sink);
  failed_ = false;
  errno_ = 0;
  mayBlock_ = true;
}

void FdWriter::writeAll(const char *data, size_t size) {
  if (sink_) {
    if (failed_ || size == 0) return;
    if (stop_ && stop_()) {
      failed_ = true;
      errno_ = ECANCELED;
    } else if (!sink_(std::string_view(data, size))) {
      failed_ = true;
      errno_ = EIO;
    }
    return;
  }
  size_t done = 0;
  while (done < size && !failed_) {
    if (stop_ && (mayBlock_ ? !awaitReady(fd_, POLLOUT, stop_) : stop_())) {
      failed_ = true;
      errno_ = ECANCELED;
      break;
    }
    ssize_t n = ::write(fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      mayBlock_ = done < size;
    } else if (n < 0 && errno == EINTR) {
      mayBlock_ = true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stop_) {
      mayBlock_ = true;
    } else {
      failed_ = true;
      errno_ = n < 0 ? errno : ENOSPC;
    }
  }
}

bool FdWriter::flush() {
  writeAll(buf_.data(), used_);
  used_ = 0;
  return !failed_;
}

void FdWriter::write(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may carry no buffer at all
  if (bytes.size() > buf_.size() - used_) {
    flush();
    if (bytes.size() >= buf_.size()) {
      writeAll(bytes.data(), bytes.size());  // large blocks go straight out
      return;
    }
  }
  std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

std::string_view formatText(FormatSpace &space, const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(space.small, sizeof space.small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof space.small) return std::string_view(space.small, static_cast<size_t>(n));
  space.big.assign(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(space.big.data(), space.big.size(), format, args);
  return std::string_view(space.big.data(), static_cast<size_t>(n));
}

void FdWriter::vprintf(const char *format, va_list args) {
  FormatSpace space;
  write(formatText(space, format, args));
}

void FdWriter::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}
