#include "psfilter/page_engine.h"

#include "common/job_cancel.h"
#include "psfilter/covers.h"
#include "psfilter/inserted_sheets.h"
#include "psfilter/interleave.h"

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

bool acceptKey(const PageEngine &engine) {
  if (engine.markerAt < 0) return false;
  size_t at = static_cast<size_t>(engine.markerAt);
  if (engine.chunkText.size() - at >= kLookAheadBytes) return true;
  // Near the end of the input no more text can arrive to complete the key, so it is whole;
  // one that starts past this chunk waits for its own chunk, where it is inserted in place.
  return engine.inputEnds && at <= engine.chunkLength;
}

std::string pageKey(int firstPageLabel, long ordinal) {
  long long label = static_cast<long long>(firstPageLabel) + ordinal - 1;
  return "%%Page: " + std::to_string(label) + " " + std::to_string(ordinal);
}

void readAhead(PageEngine &engine) {
  stopIfCancelled();
  engine.aheadOffset = engine.input->position();
  engine.aheadText.resize(kChunkBytes);
  size_t n = engine.input->read(engine.aheadText.data(), kChunkBytes);
  engine.aheadText.resize(n);
  engine.aheadLength = n > 0 ? static_cast<long>(n) : (engine.input->failed() ? -1 : 0);
  engine.aheadView = engine.nesting.searchView(engine.aheadText);
}

void setSearchText(PageEngine &engine, std::string_view view) {
  engine.chunkText.assign(view);
  engine.chunkLength = view.size();
  size_t ahead = engine.aheadLength > 0 ? engine.aheadView.size() : 0;
  engine.chunkText.append(engine.aheadView, 0, std::min(ahead, kLookAheadBytes));
  // A short chunk is the last one: reads come back short only at the end of the input.
  engine.inputEnds = ahead <= kLookAheadBytes;
}

bool findKey(PageEngine &engine, std::string_view key) {
  engine.markerAt = findText(key, engine.chunkText);
  return acceptKey(engine);
}

namespace {

// The chunk under way goes through the cover and insert operations.
void rewriteChunk(PageEngine &engine, JobSettings &settings, const std::string &pageSetupText,
                  FdWriter &output) {
  endFrontCover(engine, settings, pageSetupText);
  placeBackCover(engine, settings);
  placeInsertedSheets(engine, settings);
  output.write(engine.chunk.outText);
  engine.insertedLength = 0;
  engine.chunk.touched = 0;
  engine.chunk.placed.clear();
}

}  // namespace

void runPageEngine(std::string_view firstChunk, const std::string &pageSetupText, JobSettings &settings,
                   LineReader &input, FdWriter &output) {
  PageEngine engine;
  engine.input = &input;
  // Interleaving sets its own keys from the first page's label when it starts with the first
  // chunk; until then it counts from label 1.
  engine.markerKey = pageKey(1, 1);
  engine.nextKey = pageKey(1, 2);
  planInsertedSheets(engine.inserts, settings);
  // The views follow the document in order: the first chunk's before the next one is read.
  std::string currentView = engine.nesting.searchView(firstChunk);
  const uint64_t firstOffset = input.position() - firstChunk.size();
  readAhead(engine);
  prepareCovers(engine, settings, pageSetupText, output);

  std::string current;
  while (engine.aheadLength > 0 || engine.firstPending) {
    const bool active = settings.covermodeCode != 0 || engine.chunk.blankBackPending || settings.pageinsertCode >= 0;
    const bool first = engine.firstPending;
    uint64_t offset = firstOffset;
    if (first) {
      current.assign(firstChunk);
      engine.firstPending = false;
    } else {
      current.swap(engine.aheadText);
      currentView.swap(engine.aheadView);
      offset = engine.aheadOffset;
      readAhead(engine);
    }
    if (active) {
      engine.chunk.outText = current;
      setSearchText(engine, currentView);
      rewriteChunk(engine, settings, pageSetupText, output);
    } else if (settings.transparencyinterleavingCode <= 0) {
      output.write(current);
    } else {
      engine.interleave.workChunk.swap(current);
      engine.interleave.workView.swap(currentView);
      engine.interleave.workOffset = offset;
      if (first) startInterleave(engine, settings);
      if (settings.transparencyinterleavingCode == 2) interleavePrinted(engine, settings, output);
      else interleaveBlank(engine, settings, output);
    }
  }
}
