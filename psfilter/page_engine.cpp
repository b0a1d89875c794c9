/*
 * Drives the page rewrite chunk by chunk. The first chunk comes from the caller, and each later
 * one from ChunkCursor's read-ahead, so the following chunk and its view are at hand while the
 * current one is processed. Status comments go into each chunk first. A chunk then goes through
 * the cover and insert operations when covers, a pending blank back or inserted sheets are active;
 * otherwise it is copied as is or handed to interleaving. The result is the count of pages the
 * added sheets print.
 */
#include "psfilter/page_engine.h"

#include "psfilter/covers.h"
#include "psfilter/inserted_sheets.h"
#include "psfilter/interleave.h"

namespace {

// The chunk under way goes through the cover and insert operations.
void rewriteChunk(ChunkCursor &engine, JobSettings &settings, const std::string &pageSetupText,
                  FdWriter &output) {
  endFrontCover(engine, settings, pageSetupText);
  placeBackCover(engine, settings);
  placeInsertedSheets(engine, settings);
  output.write(engine.chunk.outText);
  // The insert length and the chunk marks belong to one chunk, so they are cleared after its text
  // is written and before the next chunk is loaded.
  engine.insertedLength = 0;
  engine.chunk.touched = 0;
  engine.chunk.placed.clear();
}

}  // namespace

int runPageEngine(std::string_view firstChunk, const std::string &pageSetupText, JobSettings &settings,
                  LineReader &input, FdWriter &output, const DscClaims *claims, const StatusComments *status,
                  const JobHost *host) {
  ChunkCursor engine;
  engine.input = &input;
  engine.host = host;
  // Interleaving sets its own keys from the first page's label when it starts with the first
  // chunk; until then it counts from label 1.
  engine.markerKey = pageKey(1, 1);
  engine.nextKey = pageKey(1, 2);
  planInsertedSheets(engine.inserts, settings);
  // The views follow the document in order: the first chunk's before the next one is read.
  const uint64_t firstOffset = input.position() - firstChunk.size();
  engine.nesting = DscNesting(claims, firstOffset);
  std::string currentView = engine.nesting.searchView(firstChunk);
  readAhead(engine);
  prepareCovers(engine, settings, pageSetupText, output);

  std::string current;
  StatusLines statusLines;
  // firstPending keeps the loop running for the first chunk even when nothing lies ahead, as
  // happens with a document that fits in one chunk.
  while (engine.aheadLength > 0 || engine.firstPending) {
    const bool active = settings.covermodeCode != 0 || engine.chunk.blankBackPending || settings.inserts.has_value();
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
    std::vector<std::pair<size_t, size_t>> statusPlaced;
    if (status)
      statusPlaced = insertStatusComments(current, currentView, engine.aheadLength > 0 ? engine.aheadView : "", *status,
                                          statusLines);
    if (active) {
      engine.chunk.outText = current;
      setSearchText(engine, currentView);
      rewriteChunk(engine, settings, pageSetupText, output);
    } else if (settings.interleave == Interleave::None) {
      output.write(current);
    } else {
      engine.interleave.workChunk.swap(current);
      engine.interleave.workView.swap(currentView);
      engine.interleave.workOffset = offset;
      engine.interleave.added = std::move(statusPlaced);
      if (first) startInterleave(engine, settings);
      if (settings.interleave == Interleave::PrintedSheets) interleavePrinted(engine, settings, output);
      else interleaveBlank(engine, settings, output);
    }
  }
  return engine.addedPages;
}
