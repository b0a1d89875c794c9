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

class DscNesting {
 public:
  // Whether the next byte fed belongs to an embedded document or counted data. At the start
  // of a line this is the classification of the whole line.
  bool embedded() const;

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
        return;
      }
    }
    follow(line.data(), line.size(), nullptr);
  }
  // Feeds bytes and returns a copy of them for searching: every embedded byte becomes a zero
  // byte, so no comment inside can be found, and every other byte keeps its index.
  std::string searchView(std::string_view bytes);

 private:
  // Feeds size bytes; when mask is given (size bytes, may be data itself), zeroes the
  // embedded ones there.
  void follow(const char *data, size_t size, char *mask);
  void endLine();

  static constexpr size_t kHeadBytes = 128;  // enough of a line to read its comment and count

  uint64_t depth_ = 0;          // open "%%BeginDocument"s
  uint64_t skipBytes_ = 0;      // counted data bytes still to come
  uint64_t skipLines_ = 0;      // counted data lines still to come
  bool lineStart_ = true;       // the next byte starts a line
  bool lineEmbedded_ = false;   // the current line is embedded
  bool afterCR_ = false;        // the last byte ended a line with CR; an LF now belongs to it
  bool headWanted_ = true;      // the current line may still be a comment worth reading
  std::string head_;            // the current line's first bytes, kept for comment lines only
};
