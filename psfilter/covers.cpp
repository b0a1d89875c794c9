#include "psfilter/covers.h"

#include "psfilter/blank_page.h"
#include "psfilter/cover_bits.h"
#include "psfilter/media_snippets.h"

namespace {

bool has(int code, int bits) { return (code & bits) != 0; }
bool hasAll(int code, int bits) { return (code & bits) == bits; }

// The front-cover opening: the cover media before the document's first page. added counts the
// pages it prints.
void writeFrontCoverOpening(JobSettings &s, const std::string &setup, FdWriter &output, int &added) {
  auto write = [&](const std::string &text) {
    added += pagesPrintedBy(text);
    output.write(text);
  };
  const std::string &front = s.frontCoverStr;
  const bool duplex = s.twoSided();
  const int code = s.covermodeCode;
  if (blankFrontCover(code)) {
    // The opening puts the body's page device back itself; no front-cover end follows.
    std::string inner;
    if (!duplex) inner = front + "\n" + setup + "\n";
    else if (!s.pageBorder) inner = front + "showpage\n" + setup + "\n";
    else inner = "\n" + front + "ESPshowpage\n" + setup + "\n";
    write("\nsave\ncurrentpagedevice\n" + inner + "setpagedevice\nrestore\n");
    write(s.cvmediaStr + "\n");
  } else if (s.bothCovers && !has(code, kBackPrinted)) {
    // Front and back covers with a blank back: the back cover's blank pages are known now.
    std::string blank = blankPage(s);
    s.backCoverStr += duplex ? blank + blank : blank;
    s.backCoverStr = s.backCoverStr + "\n" + setup + "\n";
    write("\nsave\ncurrentpagedevice\n" + front + "\n" + setup + "\n");
  } else if (s.bothCovers && !has(code, kFrontPrinted)) {
    std::string blanks = blankPage(s);
    if (duplex) blanks += blanks;
    std::string inner = "\n" + front + "\n" + blanks + setup + "\n";
    write("\nsave\ncurrentpagedevice\n" + inner + "\nsetpagedevice\nrestore\n");
    s.backCoverStr = s.backCoverStr + "\n" + setup + "\n";
    write(s.cvmediaStr);
    const int pages = s.info.pageCount;
    if ((pages == 2 && hasAll(code, kBackPrinted)) || (pages == 1 && has(code, kBackPrinted)))
      write(s.backCoverStr);
  } else if (!has(code, kFrontPrinted)) {
    // A back cover alone: the body pages stay on the body media, so no front cover opens.
    s.backCoverStr = s.backCoverStr + "\n" + setup + "\n";
  } else {
    s.backCoverStr = s.backCoverStr + "\n" + setup + "\n";
    write("\nsave\ncurrentpagedevice\n" + front + "\n" + setup + "\n");
  }
}

int printedSides(int code) {
  return has(code, kFrontFirstSide) + has(code, kFrontSecondSide) + has(code, kBackSecondSide) +
         has(code, kBackFirstSide);
}

// Fewer pages than printed cover sides: the covers take what the document has.
void fitCoversToPageCount(JobSettings &s, int sides) {
  const int pages = s.info.pageCount;
  const int missing = sides - pages;
  int &code = s.covermodeCode;
  if (missing == 3) code = kFrontFirstSide;
  else if (missing == 2) code = pages == 1 ? kFrontFirstSide : kFrontPrinted;
  else if (missing == 1) {
    if (pages == 1) code = kFrontFirstSide;
    else if (pages == 2) code &= ~kBackPrinted;
    else code &= ~kBackSecondSide;
  }
  if (pages == 1) code = 0;
  else if (pages == 2 && hasAll(code, kFrontPrinted)) code = 0;
}

// A blank page in front of a cover text, so the text starts a sheet of its own in duplex.
void prependBlankPage(std::string &text, const JobSettings &s) {
  text = "\n" + blankPage(s) + text;
}

// Back-cover texts go right before the key; when the body media was switched back earlier in
// this chunk, its text shifts the key's place.
void insertBackCover(ChunkCursor &engine, const JobSettings &s) {
  long position = engine.chunk.touched ? engine.markerAt + static_cast<long>(s.cvmediaStr.size())
                                       : engine.markerAt + 1L;
  insertAt(engine.chunk.outText, s.backCoverStr, position);
  engine.addedPages += pagesPrintedBy(s.backCoverStr);
  const size_t key = static_cast<size_t>(engine.markerAt);
  const size_t at = engine.chunk.touched && key > 0 ? key - 1 : key;
  engine.chunk.placed.push_back({ChunkInsertion::BackCover, at, key, s.backCoverStr.size()});
  engine.chunk.touched = 1;
}

}  // namespace

void prepareCovers(ChunkCursor &engine, JobSettings &s, const std::string &pageSetupText, FdWriter &output) {
  completeCoverSnippets(s);
  if (s.covermodeCode != 0) writeFrontCoverOpening(s, pageSetupText, output, engine.addedPages);

  const int sides = printedSides(s.covermodeCode);
  engine.chunk.bodyPages = s.info.pageCount - sides;
  fitCoversToPageCount(s, sides);

  int &code = s.covermodeCode;
  if (has(code, kBlankFront)) {
    code &= ~kBlankFront;
  } else if (has(code, kBlankCovers)) {
    engine.chunk.blankBackPending = 1;
    code &= ~kBlankCovers;
  } else if (s.bothCovers && !has(code, kBackPrinted)) {
    engine.chunk.blankBackPending = 1;
  }
  engine.inserts.backCoverPages += has(code, kBackFirstSide) + has(code, kBackSecondSide);
  engine.chunk.frontPending = has(code, kFrontPrinted);
}

bool endFrontCover(ChunkCursor &engine, JobSettings &s, const std::string &pageSetupText) {
  ChunkEdit &chunk = engine.chunk;
  int &code = s.covermodeCode;
  if (!chunk.frontPending) return false;
  if (!has(code, kFrontPrinted)) {
    chunk.frontPending = 0;
    return false;
  }
  const int firstBodyPage = hasAll(code, kFrontPrinted) ? 3 : 2;
  engine.coverKey = pageKey(s.info.firstPageLabel, firstBodyPage);
  if (!findKey(engine, engine.coverKey)) return false;

  s.cvmediaStr = "\nsetpagedevice\n" + pageSetupText + "\n" + s.cvmediaStr + "\n";
  // A cover printed on its first side only leaves the back of the sheet blank.
  if (s.twoSided() && has(code, kFrontFirstSide) && !has(code, kFrontSecondSide))
    prependBlankPage(s.cvmediaStr, s);
  // Placed before the line end that precedes the key.
  insertAt(chunk.outText, s.cvmediaStr, engine.markerAt);
  engine.addedPages += pagesPrintedBy(s.cvmediaStr);
  engine.insertedLength += static_cast<int>(s.cvmediaStr.size());
  const size_t key = static_cast<size_t>(engine.markerAt);
  chunk.placed.push_back({ChunkInsertion::BodyMedia, key > 0 ? key - 1 : 0, key, s.cvmediaStr.size()});

  chunk.touched = 1;
  for (int bit : {kFrontSecondSide, kFrontFirstSide}) {
    if (has(code, bit)) {
      code &= ~bit;
      ++chunk.frontPagesUsed;
    }
  }
  chunk.frontPending = 0;
  return true;
}

bool placeBackCover(ChunkCursor &engine, JobSettings &s) {
  ChunkEdit &chunk = engine.chunk;
  int &code = s.covermodeCode;
  const bool duplex = s.twoSided();
  if (has(code, kBackPrinted)) {
    if (chunk.frontPending && !chunk.blankBackPending) return false;
    const int pages = s.info.pageCount;
    const int k = pages > 1 && hasAll(code, kBackPrinted) ? 1 : 0;
    engine.coverKey = pageKey(s.info.firstPageLabel, pages - k);
    if (!findKey(engine, engine.coverKey)) return false;
    // Only a positive odd difference: a negative one never has remainder 1.
    if (duplex && (chunk.bodyPages - engine.parityBase) % 2 == 1) prependBlankPage(s.backCoverStr, s);
    insertBackCover(engine, s);
    code &= ~kBackPrinted;
    return true;
  }
  if (chunk.frontPending || !chunk.blankBackPending) return false;
  if (!findKey(engine, "%%Tra")) return false;
  if (duplex && (chunk.bodyPages - engine.parityBase) % 2 != 0) prependBlankPage(s.backCoverStr, s);
  insertBackCover(engine, s);
  chunk.blankBackPending = 0;
  return true;
}
