#include "psfilter/interleave.h"

#include "common/fatal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The comment that ends page n: the next page's comment, or the trailer after the last page.
std::string endKeyAfter(const JobSettings &s, int n) {
  return n == s.info().pageCount ? std::string("%%Tra") : pageKey(s.info().firstPageLabel, n + 1L);
}

// Where nextKey lies in workChunk; a key that runs on into the next chunk counts when the
// look-ahead shows it whole. Used for every page end, wherever it falls in the chunk.
int findPageEnd(ChunkCursor &engine) {
  InterleaveState &il = engine.interleave;
  int at = findText(engine.nextKey, il.workView);
  if (at >= 0) return at;
  setSearchText(engine, il.workView);
  return findKey(engine, engine.nextKey) ? engine.markerAt : -1;
}

std::string mediaSelection(const JobSettings &s) { return "save\ncurrentpagedevice\n" + s.timediaStr + "\n"; }
constexpr std::string_view kMediaRestore = "\nsetpagedevice\nrestore\n";

// Writes a page followed by its copy on the interleave media.
void writePageAndCopy(std::string_view tail, std::string_view page, const JobSettings &s, FdWriter &output) {
  output.write(tail);
  output.write(mediaSelection(s));
  output.write(page);
  output.write(kMediaRestore);
}

// The collected page grows by workChunk's bytes from `from` to `to`, which follow it in the spool.
void collectPage(InterleaveState &il, size_t from, size_t to) {
  if (to <= from) return;
  if (il.pageLength == 0) il.pageFrom = il.workOffset + from;
  il.pageLength += to - from;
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

// Writes the end of a page collected over several chunks, then its copy read back from the spool.
void writeCollectedPageAndCopy(const ChunkCursor &engine, std::string_view tail, const JobSettings &s,
                               FdWriter &output) {
  const InterleaveState &il = engine.interleave;
  output.write(tail);
  output.write(mediaSelection(s));
  copyFromSpool(*engine.input, il.pageFrom, il.pageLength, output);
  output.write(kMediaRestore);
}

}  // namespace

void startInterleave(ChunkCursor &engine, const JobSettings &s) {
  InterleaveState &il = engine.interleave;
  const int label = s.info().firstPageLabel;
  engine.markerKey = pageKey(label, 1);
  engine.nextKey = s.info().pageCount == 1 ? std::string("%%Tra") : pageKey(label, 2);
  if (!il.collecting && !il.startInChunk) {
    il.pageStart = findText(engine.markerKey, il.workView) + 1;
    il.startInChunk = 1;
    il.collecting = 1;
  }
}

void interleavePrinted(ChunkCursor &engine, const JobSettings &s, FdWriter &output) {
  InterleaveState &il = engine.interleave;
  std::string &work = il.workChunk;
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
  il.pageLength = 0;
  work.erase(0, end);
  il.workView.erase(0, end);
  il.workOffset += end;

  while ((il.nextAt = findPageEnd(engine)) >= 0) {
    end = static_cast<size_t>(il.nextAt);
    std::string_view page = std::string_view(work).substr(0, end);
    writePageAndCopy(page, page, s, output);
    work.erase(0, end);
    il.workView.erase(0, end);
    il.workOffset += end;
    ++il.pageNo;
    engine.nextKey = endKeyAfter(s, il.pageNo);
  }
  collectPage(il, 0, work.size());
  output.write(work);
  work.clear();
  il.workView.clear();
}

void interleaveBlank(ChunkCursor &engine, const JobSettings &s, FdWriter &output) {
  InterleaveState &il = engine.interleave;
  const std::string sheet = "save\ncurrentpagedevice\n" + s.timediaStr +
                            (s.borderFlag ? "\nESPshowpage\nsetpagedevice\nrestore\n"
                                          : "\nshowpage\nsetpagedevice\nrestore\n");
  il.nextAt = findPageEnd(engine);
  while (il.nextAt >= 0) {
    insertAt(il.workChunk, sheet, il.nextAt + 1L);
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
