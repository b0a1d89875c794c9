// The page engine's chunk cursor: the chunk under way with its look-ahead, the edits made to it,
// the progress of each sheet kind, and the helpers that find page comments in the chunk and
// insert text at them. The page engine drives it; covers, inserted sheets and interleaving
// work on it.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/dsc_nesting.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The engine's chunk: what one read of the spool takes.
constexpr size_t kChunkBytes = 4095;
// Characters of the next chunk searched with the current one, so a page comment that runs on
// into the next chunk is still found where it starts.
constexpr size_t kLookAheadBytes = 40;

// A text put into the current chunk: what it is, where in the chunk it went (the index of the
// character it precedes), the page comment it was placed for, and its length.
struct ChunkInsertion {
  enum Kind { BodyMedia, BackCover, Sheet } kind;
  size_t at;
  size_t key;
  size_t length;
};

// The output text of the current chunk and the cover progress.
struct ChunkEdit {
  int frontPending = 0;      // the front cover carries pages whose end is still to be found
  int blankBackPending = 0;  // a blank back cover is still to be placed
  int touched = 0;           // the front cover's end or a back cover was placed in this chunk
  int bodyPages = 0;         // pages not printed on covers
  int frontPagesUsed = 0;    // pages printed on the front cover
  std::string outText;       // the chunk and everything inserted into it
  std::vector<ChunkInsertion> placed;  // what went into outText, in the order it went in
};

// The inserted sheets: requested pages and how far they have been served.
struct InsertPlan {
  std::array<int, 50> pages{};
  int count = 0;
  int open = 0;     // a printed inserted sheet is open
  int chained = 0;  // the previous sheet's close already opened the current one
  int index = 0;
  int target = 0;   // ordinal of the page the next action waits for; -1 when done
  int backCoverPages = 0;
  std::string snippet;
  int sheetBase = 0;  // the current sheet's place among the body pages
};

// Interleaving state for blank and printed transparency sheets.
struct InterleaveState {
  int pageStart = 0;  // one-based start of the first page in workChunk
  int nextAt = -1;    // index of nextKey in workChunk, -1 when absent
  int startInChunk = 0;
  int endInChunk = 0;
  int collecting = 0;
  int complete = 0;
  int pageNo = 1;
  int saveAt = -1;  // where the first page's save level opens in workChunk; -1 once written
  // The page being collected for its copy, as a stretch of the spool: the copy is read back from
  // there in blocks, so a page of any size costs no memory.
  uint64_t pageFrom = 0;
  uint64_t pageLength = 0;
  std::string workChunk;
  std::string workView;  // workChunk as searched, edited alongside it (DscNesting::searchView)
  uint64_t workOffset = 0;  // where workChunk's first byte lies in the spool
  // Status comments put into workChunk (position, length): not in the spool, nor in copies.
  std::vector<std::pair<size_t, size_t>> added;
};

// Page comments are searched in views of the chunks in which the embedded documents and
// counted data are blanked (DscNesting::searchView): their comments are not the job's.
struct ChunkCursor {
  std::string chunkText;   // the chunk's view and up to 40 characters of the next one's; only searched
  std::string aheadText;   // the next chunk as read
  std::string aheadView;   // its view
  long aheadLength = 0;    // bytes in aheadText; 0 at the end of the input, negative on an error
  uint64_t aheadOffset = 0;  // where aheadText lies in the spool
  int markerAt = -1;       // where the key under way starts in chunkText
  int parityBase = 0;      // duplex sheet parity shared by covers and inserted sheets
  int insertedLength = 0;  // characters inserted into outText in this chunk so far
  int addedPages = 0;      // pages printed by the sheets the filter adds (blank sides, copies)
  bool firstPending = true;
  std::string markerKey, nextKey, coverKey;
  ChunkEdit chunk;
  InsertPlan inserts;
  InterleaveState interleave;

  // The length of the chunk at the start of chunkText, and whether chunkText runs to the end
  // of the input (nothing follows its look-ahead), so a key near the end need not wait.
  size_t chunkLength = 0;
  bool inputEnds = false;

  LineReader *input = nullptr;
  DscNesting nesting;  // follows the chunks as they are read
};

// Index of the first occurrence of key in text, or -1.
int findText(std::string_view key, std::string_view text);
// length characters of text from the one-based start; empty when length <= 0.
std::string substringAt(std::string_view text, int start, int length);
// Puts piece into text before the one-based position (1 or less: at the start; past the end:
// at the end).
void insertAt(std::string &text, std::string_view piece, long position);
// Whether the key found at markerAt may be acted on now: enough of what follows it is in
// chunkText to be sure it is the whole key, or nothing more follows in the input.
bool acceptKey(const ChunkCursor &engine);

// The pages a text of the filter's own prints: one for each page end ("showpage", also in
// "ESPshowpage") it carries.
int pagesPrintedBy(std::string_view filterText);

// "%%Page: <label> <ordinal>" for the document page with that ordinal, labels counted from
// the first page's label.
std::string pageKey(int firstPageLabel, long ordinal);

// Reads the next chunk into aheadText, and its view into aheadView.
void readAhead(ChunkCursor &engine);
// chunkText becomes view (a chunk's view) followed by the look-ahead from aheadView.
void setSearchText(ChunkCursor &engine, std::string_view view);
// Sets markerAt from key in chunkText and tells whether it is accepted.
bool findKey(ChunkCursor &engine, std::string_view key);
