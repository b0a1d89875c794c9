// Which parts of a DSC document are not the document's own: documents embedded in it
// ("%%BeginDocument" ... "%%EndDocument", nested to any depth) and counted data
// ("%%BeginData: count [type [Bytes|Lines]]", "%%BeginBinary: count"). Figures placed as EPS
// carry their own "%%Pages:", "%%Page:", "%%Trailer" and "%%EOF"; the filter must not take
// them for the job's. A line is classed by where it starts: an opening comment is the outer
// document's, a closing one goes with what it closes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Claims a document makes and does not keep, found by a first pass over the whole of it, so
// that every later pass classes each byte the same way. A document cannot hide its own pages,
// trailer or copy count behind them: counted data never runs past the end of the data, and an
// embedded document that is never closed claims nothing (the job's structure carries on).
struct DscClaims {
  uint64_t dataEnd = UINT64_MAX;       // where the document's data ends
  std::vector<uint64_t> falseOpenings;  // sorted offsets of opening lines whose claim is void
};

class DscNesting {
 public:
  // Embedded documents nest at most this deep; a deeper opening is not one.
  static constexpr size_t kMaxDepth = 4096;

  DscNesting() = default;
  // Follows a document from offset on (the offset of the first byte fed), judging its claims
  // by claims (which must outlive this).
  DscNesting(const DscClaims *claims, uint64_t offset) : claims_(claims), offset_(offset) {}

  // Whether the next byte fed belongs to an embedded document or counted data. At the start
  // of a line this is the classification of the whole line.
  bool embedded() const;
  // Whether the next byte fed is counted data of the document itself (not inside an embedded
  // document): the printer still runs what such data holds.
  bool inOwnData() const { return open_.empty() && (skipBytes_ > 0 || (lineStart_ && skipLines_ > 0)); }

  // Follows the document through bytes, in document order, split anywhere.
  void feed(std::string_view bytes);
  // The same for one piece as LineReader::next gives it: line-end bytes only at its end.
  // Whole lines that are not comments pass without a scan: they open and close nothing, and a
  // counted line only counts down. (An LF right after a CR line end is still that line's end.)
  void feedLine(std::string_view line) {
    if (!line.empty() && lineStart_ && skipBytes_ == 0 && line[0] != '%' && !(afterCR_ && line[0] == '\n')) {
      const char last = line.back();
      if (last == '\n' || last == '\r') {
        afterCR_ = last == '\r';
        if (skipLines_ > 0) --skipLines_;
        offset_ += line.size();
        return;
      }
    }
    follow(line.data(), line.size(), nullptr);
  }
  // Feeds bytes and returns a copy of them for searching: every embedded byte becomes a zero
  // byte, so no comment inside can be found, and every other byte keeps its index.
  std::string searchView(std::string_view bytes);

  // At the end of the data: the offsets of the opening lines whose claim is still open (the
  // embedded documents never closed, counted data that ran past the end), in no order.
  std::vector<uint64_t> unfinishedClaims() const;

 private:
  // Feeds size bytes; when mask is given (size bytes, may be data itself), zeroes the
  // embedded ones there.
  void follow(const char *data, size_t size, char *mask);
  // The line that began at lineOffset_ ended; next is the offset of the byte after it.
  void endLine(uint64_t next);
  bool voided(uint64_t lineOffset) const;

  static constexpr size_t kHeadBytes = 128;  // enough of a line to read its comment and count

  const DscClaims *claims_ = nullptr;
  uint64_t offset_ = 0;         // offset of the next byte fed
  uint64_t lineOffset_ = 0;     // offset of the current line's first byte
  std::vector<uint64_t> open_;  // offsets of the open "%%BeginDocument" lines, outermost first
  uint64_t countOffset_ = 0;    // offset of the line that opened the counted data under way
  uint64_t skipBytes_ = 0;      // counted data bytes still to come
  uint64_t skipLines_ = 0;      // counted data lines still to come
  bool lineStart_ = true;       // the next byte starts a line
  bool lineEmbedded_ = false;   // the current line is embedded
  bool afterCR_ = false;        // the last byte ended a line with CR; an LF now belongs to it
  bool headWanted_ = true;      // the current line may still be a comment worth reading
  std::string head_;            // the current line's first bytes, kept for comment lines only
};
