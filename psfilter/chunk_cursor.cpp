#include "psfilter/chunk_cursor.h"

#include "common/job_cancel.h"

#include <algorithm>

int findText(std::string_view key, std::string_view text) {
  size_t at = text.find(key);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string substringAt(std::string_view text, int start, int length) {
  if (length <= 0) return {};
  size_t from = start > 1 ? static_cast<size_t>(start - 1) : 0;
  if (from >= text.size()) return {};
  return std::string(text.substr(from, static_cast<size_t>(length)));
}

void insertAt(std::string &text, std::string_view piece, long position) {
  size_t at = position <= 1 ? 0 : std::min(static_cast<size_t>(position - 1), text.size());
  text.insert(at, piece);
}

bool acceptKey(const ChunkCursor &engine) {
  if (engine.markerAt < 0) return false;
  size_t at = static_cast<size_t>(engine.markerAt);
  if (engine.chunkText.size() - at >= kLookAheadBytes) return true;
  // Near the end of the input no more text can arrive to complete the key, so it is whole;
  // one that starts past this chunk waits for its own chunk, where it is inserted in place.
  return engine.inputEnds && at <= engine.chunkLength;
}

int pagesPrintedBy(std::string_view filterText) {
  int pages = 0;
  for (size_t at = filterText.find("showpage"); at != std::string_view::npos; at = filterText.find("showpage", at + 8))
    ++pages;
  return pages;
}

std::string pageKey(int firstPageLabel, long ordinal) {
  long long label = static_cast<long long>(firstPageLabel) + ordinal - 1;
  return "%%Page: " + std::to_string(label) + " " + std::to_string(ordinal);
}

void readAhead(ChunkCursor &engine) {
  stopIfCancelled();
  engine.aheadOffset = engine.input->position();
  engine.aheadText.resize(kChunkBytes);
  size_t n = engine.input->read(engine.aheadText.data(), kChunkBytes);
  engine.aheadText.resize(n);
  engine.aheadLength = n > 0 ? static_cast<long>(n) : (engine.input->failed() ? -1 : 0);
  engine.aheadView = engine.nesting.searchView(engine.aheadText);
}

void setSearchText(ChunkCursor &engine, std::string_view view) {
  engine.chunkText.assign(view);
  engine.chunkLength = view.size();
  size_t ahead = engine.aheadLength > 0 ? engine.aheadView.size() : 0;
  engine.chunkText.append(engine.aheadView, 0, std::min(ahead, kLookAheadBytes));
  // A short chunk is the last one: reads come back short only at the end of the input.
  engine.inputEnds = ahead <= kLookAheadBytes;
}

bool findKey(ChunkCursor &engine, std::string_view key) {
  engine.markerAt = findText(key, engine.chunkText);
  return acceptKey(engine);
}
