#include "psfilter/dsc_nesting.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Finds line ends for one pass over a buffer: most lines are short and end in LF, so library
// scans find them without a byte loop; the next LF is remembered, so lines ended by CR alone
// cost no rescan of the rest.
struct LineEnds {
  const char *data;
  size_t size;
  size_t nextLf = 0;
  bool lfKnown = false;

  // Index of the first CR or LF at or after from, or size.
  size_t from(size_t at) {
    if (!lfKnown || nextLf < at) {
      const void *lf = std::memchr(data + at, '\n', size - at);
      nextLf = lf ? static_cast<size_t>(static_cast<const char *>(lf) - data) : size;
      lfKnown = true;
    }
    const void *cr = std::memchr(data + at, '\r', nextLf - at);
    return cr ? static_cast<size_t>(static_cast<const char *>(cr) - data) : nextLf;
  }
};

// The line begins with the comment keyword, followed by its end, a blank or a colon.
bool isComment(std::string_view line, std::string_view keyword) {
  return line.starts_with(keyword) &&
         (line.size() == keyword.size() || isBlank(line[keyword.size()]) || line[keyword.size()] == ':');
}

std::string_view nextWord(std::string_view &text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !isBlank(text[end])) ++end;
  std::string_view word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

// The count of "%%BeginData:" or "%%BeginBinary:": a whole unsigned decimal word, held at the
// largest value when it is larger; 0 when the word is not a count.
uint64_t countWord(std::string_view word) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (char c : word) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool DscNesting::embedded() const {
  if (skipBytes_ > 0) return true;
  if (lineStart_) return !open_.empty() || skipLines_ > 0;
  return lineEmbedded_;
}

bool DscNesting::voided(uint64_t lineOffset) const {
  return claims_ && std::binary_search(claims_->falseOpenings.begin(), claims_->falseOpenings.end(), lineOffset);
}

void DscNesting::endLine(uint64_t next) {
  if (skipLines_ > 0) {
    --skipLines_;  // a counted line is data, whatever it holds
    return;
  }
  const std::string_view line = head_;
  if (!line.starts_with("%%")) return;
  if (isComment(line, "%%BeginDocument")) {
    if (open_.size() < kMaxDepth && !voided(lineOffset_)) open_.push_back(lineOffset_);
  } else if (isComment(line, "%%EndDocument")) {
    if (!open_.empty()) open_.pop_back();
  } else if (line.starts_with("%%BeginData:") || line.starts_with("%%BeginBinary:")) {
    const bool binary = line[7] == 'B';
    std::string_view rest = line.substr(binary ? 14 : 12);
    const uint64_t count = countWord(nextWord(rest));
    bool lines = false;
    if (!binary) {
      nextWord(rest);  // the data's type
      lines = nextWord(rest) == "Lines";
    }
    // Data that would run past the end of the document is not what the comment says it is
    // (each counted line takes a byte at least).
    if (voided(lineOffset_) || (claims_ && (next > claims_->dataEnd || count > claims_->dataEnd - next))) return;
    countOffset_ = lineOffset_;
    if (lines) skipLines_ = count;
    else skipBytes_ = count;
  }
}

std::vector<uint64_t> DscNesting::unfinishedClaims() const {
  std::vector<uint64_t> offsets = open_;
  if (skipBytes_ > 0 || skipLines_ > 0) offsets.push_back(countOffset_);
  return offsets;
}

void DscNesting::follow(const char *data, size_t size, char *mask) {
  size_t i = 0;
  LineEnds lineEnds{data, size};
  while (i < size) {
    if (afterCR_) {
      afterCR_ = false;
      if (data[i] == '\n') {  // the rest of a CR LF line end
        if (mask && lineEmbedded_) mask[i] = '\0';
        ++i;
        continue;
      }
    }
    if (skipBytes_ > 0) {
      // Counted data passes whole; what follows it starts a line of its own.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(skipBytes_, size - i));
      if (mask) std::memset(mask + i, 0, n);
      lineEnds.lfKnown = false;  // the remembered LF may have been data, and masked
      i += n;
      skipBytes_ -= n;
      if (skipBytes_ == 0) lineStart_ = true;
      continue;
    }
    if (lineStart_) {
      lineStart_ = false;
      lineOffset_ = offset_ + i;
      lineEmbedded_ = !open_.empty() || skipLines_ > 0;
      head_.clear();
      headWanted_ = true;
    }
    size_t end = lineEnds.from(i);
    // Only comment lines can open or close anything: other lines keep no head.
    if (headWanted_ && end > i) {
      head_.append(data + i, std::min(end - i, kHeadBytes - head_.size()));
      if (head_[0] != '%') {
        headWanted_ = false;
        head_.clear();
      } else if (head_.size() >= kHeadBytes) {
        headWanted_ = false;
      }
    }
    const bool lineEnded = end < size;
    // Read before masking: mask may be data itself.
    const bool endsWithCR = lineEnded && data[end] == '\r';
    if (lineEnded) ++end;
    if (mask && lineEmbedded_) std::memset(mask + i, 0, end - i);
    i = end;
    if (lineEnded) {
      afterCR_ = endsWithCR;
      lineStart_ = true;
      endLine(offset_ + i);
    }
  }
  offset_ += size;
}

void DscNesting::feed(std::string_view bytes) { follow(bytes.data(), bytes.size(), nullptr); }

std::string DscNesting::searchView(std::string_view bytes) {
  std::string view(bytes);
  follow(view.data(), view.size(), view.data());
  return view;
}
