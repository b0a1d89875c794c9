#include "psfilter/interleave.h"

#include "common/fatal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The comment that ends page n: the next page's comment, or the trailer after the last page.
std::string endKeyAfter(const JobSettings &s, int n) {
  return n == s.info.pageCount ? std::string("%%Tra") : pageKey(s.info.firstPageLabel, n + 1L);
}

// Where nextKey lies in workChunk; a key that runs on into the next chunk counts when the
// look-ahead shows it whole. Used for every page end, wherever it falls in the chunk.
int findPageEnd(ChunkCursor &engine) {
  InterleaveState &il = engine.interleave;
  int at = findText(engine.nextKey, il.workView);
  if (at >= 0) return at;
  setSearchText(engine, il.workView);
  // A key that starts past the chunk is found again, in place, in its own chunk.
  const bool found = findKey(engine, engine.nextKey) && engine.markerAt < static_cast<int>(il.workView.size());
  return found ? engine.markerAt : -1;
}

std::string mediaSelection(const JobSettings &s) { return "save\ncurrentpagedevice\n" + s.timediaStr + "\n"; }
constexpr std::string_view kMediaRestore = "\nsetpagedevice\nrestore\n";

// Each page runs in a save level of its own, so its copy starts from the state the page started
// from: a producer whose pages use things up (Ghostscript's PostScript defines each page's
// objects once and clears them when the page is drawn) prints the copy too. Pages of a DSC
// document are independent of each other, so nothing a later page needs is lost.
constexpr std::string_view kPageSave = "userdict /TvPageSave save put\n";
constexpr std::string_view kPageRestore = "\nuserdict /TvPageSave get restore\n";

// The spool offset of workChunk's byte at, which is the document's (not in a status comment).
uint64_t spoolOffset(const InterleaveState &il, size_t at) {
  uint64_t offset = il.workOffset + at;
  for (const auto &[position, length] : il.added)
    if (position + length <= at) offset -= length;
  return offset;
}

// The collected page grows by workChunk's bytes from `from` to `to`, which follow it in the spool.
void collectPage(InterleaveState &il, size_t from, size_t to) {
  if (to <= from) return;
  const uint64_t start = spoolOffset(il, from);
  if (il.pageLength == 0) il.pageFrom = start;
  il.pageLength += spoolOffset(il, to) - start;
}

// Copies a stretch of the spool to the output through a fixed block.
void copyFromSpool(const LineReader &spool, uint64_t from, uint64_t length, FdWriter &output) {
  char block[32768];
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof block));
    const long got = spool.readAt(from, block, want);
    if (got <= 0)
      throw FatalError(std::string("ERROR: Unable to read spool file: ") +
                       (got < 0 ? std::strerror(errno) : "file ended early") + "\n");
    output.write(block, static_cast<size_t>(got));
    from += static_cast<uint64_t>(got);
    length -= static_cast<uint64_t>(got);
  }
}

// Writes a page that lies in workChunk up to end, then its copy read back from the spool (so
// the copy is the document's page alone, without status comments).
void writePageAndCopy(const ChunkCursor &engine, size_t end, const JobSettings &s, FdWriter &output) {
  const InterleaveState &il = engine.interleave;
  output.write(std::string_view(il.workChunk).substr(0, end));
  output.write(kPageRestore);
  output.write(mediaSelection(s));
  copyFromSpool(*engine.input, il.workOffset, spoolOffset(il, end) - il.workOffset, output);
  output.write(kMediaRestore);
}

// Writes the end of a page collected over several chunks, then its copy read back from the spool.
void writeCollectedPageAndCopy(const ChunkCursor &engine, std::string_view tail, const JobSettings &s,
                               FdWriter &output) {
  const InterleaveState &il = engine.interleave;
  output.write(tail);
  output.write(kPageRestore);
  output.write(mediaSelection(s));
  copyFromSpool(*engine.input, il.pageFrom, il.pageLength, output);
  output.write(kMediaRestore);
}

// Drops the first n bytes of workChunk, written already.
void dropWritten(InterleaveState &il, size_t n) {
  const uint64_t next = spoolOffset(il, n);
  il.workChunk.erase(0, n);
  il.workView.erase(0, n);
  il.workOffset = next;
  std::vector<std::pair<size_t, size_t>> kept;
  for (const auto &[position, length] : il.added)
    if (position >= n) kept.emplace_back(position - n, length);
  il.added.swap(kept);
}

// After the copy of page pageNo - 1: the next page opens its save level, unless the trailer follows.
void openNextPage(const InterleaveState &il, const JobSettings &s, FdWriter &output) {
  if (s.info.pageCount <= 0 || il.pageNo <= s.info.pageCount) output.write(kPageSave);
}

}  // namespace

void startInterleave(ChunkCursor &engine, const JobSettings &s) {
  InterleaveState &il = engine.interleave;
  const int label = s.info.firstPageLabel;
  engine.markerKey = pageKey(label, 1);
  engine.nextKey = s.info.pageCount == 1 ? std::string("%%Tra") : pageKey(label, 2);
  if (!il.collecting && !il.startInChunk) {
    il.pageStart = findText(engine.markerKey, il.workView) + 1;
    il.startInChunk = 1;
    il.collecting = 1;
    il.saveAt = il.pageStart > 1 ? il.pageStart - 1 : 0;
  }
}

void interleavePrinted(ChunkCursor &engine, const JobSettings &s, FdWriter &output) {
  InterleaveState &il = engine.interleave;
  std::string &work = il.workChunk;
  if (il.saveAt >= 0) {
    // The first page's save level opens right before its page comment.
    const size_t at = std::min(static_cast<size_t>(il.saveAt), work.size());
    output.write(std::string_view(work).substr(0, at));
    output.write(kPageSave);
    dropWritten(il, at);
    il.pageStart = 1;
    il.saveAt = -1;
  }
  if (!il.endInChunk) {
    il.nextAt = findPageEnd(engine);
    if (il.nextAt >= 0) il.endInChunk = 1;
  }

  if (il.collecting && !il.complete) {
    // Without its page comment in the first chunk, the page starts with the chunk.
    const size_t from = il.startInChunk && il.pageStart > 1 ? static_cast<size_t>(il.pageStart - 1) : 0;
    const size_t to = il.endInChunk ? static_cast<size_t>(il.nextAt) : work.size();
    collectPage(il, from, to);
    il.startInChunk = 0;
    if (il.endInChunk) {
      il.endInChunk = 0;
      il.complete = 1;
    }
  }

  if (!il.complete) {
    output.write(work);
    work.clear();
    il.workView.clear();
    return;
  }

  il.complete = 0;
  ++il.pageNo;
  engine.nextKey = endKeyAfter(s, il.pageNo);
  size_t end = static_cast<size_t>(il.nextAt);
  writeCollectedPageAndCopy(engine, std::string_view(work).substr(0, end), s, output);
  ++engine.addedPages;
  il.pageLength = 0;
  dropWritten(il, end);
  openNextPage(il, s, output);

  while ((il.nextAt = findPageEnd(engine)) >= 0) {
    end = static_cast<size_t>(il.nextAt);
    writePageAndCopy(engine, end, s, output);
    ++engine.addedPages;
    dropWritten(il, end);
    ++il.pageNo;
    engine.nextKey = endKeyAfter(s, il.pageNo);
    openNextPage(il, s, output);
  }
  collectPage(il, 0, work.size());
  output.write(work);
  work.clear();
  il.workView.clear();
}

void interleaveBlank(ChunkCursor &engine, const JobSettings &s, FdWriter &output) {
  InterleaveState &il = engine.interleave;
  const std::string sheet = "save\ncurrentpagedevice\n" + s.timediaStr +
                            (s.pageBorder ? "\nESPshowpage\nsetpagedevice\nrestore\n"
                                          : "\nshowpage\nsetpagedevice\nrestore\n");
  il.nextAt = findPageEnd(engine);
  while (il.nextAt >= 0) {
    insertAt(il.workChunk, sheet, il.nextAt + 1L);
    ++engine.addedPages;
    // The sheet is the filter's own text, not the document's: nothing in it is searched.
    insertAt(il.workView, std::string(sheet.size(), '\0'), il.nextAt + 1L);
    ++il.pageNo;
    engine.nextKey = endKeyAfter(s, il.pageNo);
    il.nextAt = findPageEnd(engine);
  }
  output.write(il.workChunk);
  il.workChunk.clear();
  il.workView.clear();
}
