#include "psfilter/media_snippets.h"

#include "psfilter/blank_page.h"
#include "psfilter/cover_bits.h"

namespace {

// Media selection from another source is deferred to the sheet it is meant for.
constexpr std::string_view kMediaReset =
    "\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> setpagedevice\n";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string coverMedia(std::string_view comment, std::string_view code) {
  return fitText(std::string(kMediaReset) + std::string(comment) + "\n" + std::string(code) + "\n");
}

// The fallback keeps the comment as the format text stores it ("%%front cover").
std::string coverFallback(std::string_view comment) {
  return std::string(kMediaReset) + "%" + std::string(comment) + "\n";
}

// Feature code may fail on a printer without that source; the page must still come out.
std::string coverWrapper(std::string_view snippet) {
  return fitText("\nmark{\n" + std::string(snippet) + "\n}stopped cleartomark\n");
}

}  // namespace

void addCoverBlankPages(JobSettings &s, bool front, bool back) {
  const int mode = s.covermodeCode;
  if (back) {
    if ((mode & kBackSecondSide) && !(mode & kBackFirstSide)) {
      // Printed on its second side only: a blank first side in two-sided printing. A one-sided
      // sheet has no second side, so the page goes on the cover sheet itself; a blank page there
      // would take a second cover sheet.
      if (s.twoSided()) s.backCoverStr += "showpage\n";
    } else if (mode & kBlankCovers) {
      s.backCoverStr += blankPage(s);
      if (s.twoSided()) s.backCoverStr += blankPage(s);
    }
  }
  const bool frontSecondOnly = (mode & kFrontSecondSide) && !(mode & kFrontFirstSide);
  if (front && (frontSecondOnly || blankFrontCover(mode))) s.frontCoverStr += blankPage(s);
  if (back && s.info.pageCount == 2 && (mode & kFrontPrinted) == kFrontPrinted && (mode & kBackPrinted))
    s.backCoverStr = fitText("\nsetpagedevice\n" + s.backCoverStr + "\nshowpage\n");
}

namespace {

enum class CoverCase { none, first, front, back };

CoverCase decideCoverCase(std::string_view line, const JobSettings &settings, CoverProgress &covers) {
  const int mode = settings.covermodeCode;
  const bool isFront = contains(line, "%%BeginFeature: *CvrM");
  const bool isBack = contains(line, "%%BeginFeature: *BackCvrM");
  if (!covers.coverSeen && isFront && mode != 0 && covers.frontPending) return CoverCase::first;
  if (covers.coverSeen || isBack) {
    // Each cover kind is taken once; a repeated block stays in the document as it is.
    if (mode != 0 && isFront && covers.frontPending) return CoverCase::front;
    if (mode != 0 && isBack && covers.backPending) return CoverCase::back;
    covers.coverSeen = true;
  }
  return CoverCase::none;
}

}  // namespace

bool blankFrontCover(int mode) { return (mode & kBlankFront) || ((mode & kBlankCovers) && !(mode & kFrontPrinted)); }

void settleCoverBits(JobSettings &s) {
  int &mode = s.covermodeCode;
  mode &= kCoverBits;
  const bool frontPrinted = mode & kFrontPrinted, backPrinted = mode & kBackPrinted;
  // Both covers blank, but a back cover with pages: only the blank front is left.
  if ((mode & kBlankCovers) && backPrinted) mode = (mode & ~kBlankCovers) | kBlankFront;
  // A front cover with pages is not blank; kBlankCovers already holds the blank front.
  if (frontPrinted || (mode & kBlankCovers)) mode &= ~kBlankFront;
  // Both covers chosen in the dialog already give a printed front its blank back.
  if (frontPrinted && s.bothCovers) mode &= ~kBlankCovers;
}

void trimCoversForSinglePage(JobSettings &s) {
  if (s.info.pageCount != 1) return;
  int &mode = s.covermodeCode;
  const bool front = mode & kFrontPrinted, back = mode & kBackPrinted;
  if (front && back) mode &= ~kBackPrinted;
  else if ((mode & kFrontFirstSide) && (mode & kFrontSecondSide)) mode &= ~kFrontSecondSide;
  else if ((mode & kBackSecondSide) && (mode & kBackFirstSide)) mode &= ~kBackSecondSide;
}

bool takeCoverBlock(SpoolCursor &cursor, JobSettings &s, CoverProgress &covers) {
  const CoverCase which = decideCoverCase(cursor.line, s, covers);
  if (which == CoverCase::none) return false;
  const int mode = s.covermodeCode;
  const bool doFront = which == CoverCase::first || which == CoverCase::front;
  const bool doBack = which == CoverCase::first || which == CoverCase::back;

  cursor.write();
  cursor.next();
  if (mode & kCoverBits) {
    const std::string code(cursor.line);
    if (doFront) s.frontCoverStr = coverMedia("%front cover", code);
    if (doBack) s.backCoverStr = coverMedia("%back cover", code);
    // A code line that only opens the feature's procedure carries its dictionary on the next one.
    if (code.size() > 2 && !contains(code, "<<")) {
      cursor.next();
      if (contains(cursor.line, "<<")) {
        if (doFront) s.frontCoverStr = fitText(s.frontCoverStr + std::string(cursor.line));
        if (doBack) s.backCoverStr = fitText(s.backCoverStr + std::string(cursor.line));
      } else {
        if (doFront) s.frontCoverStr = coverFallback("%front cover");
        if (doBack) s.backCoverStr = coverFallback("%back cover");
      }
      if (contains(cursor.line, "} ")) cursor.write();
    }
  }
  if (doFront) s.frontCoverStr = coverWrapper(s.frontCoverStr);
  if (doBack) s.backCoverStr = coverWrapper(s.backCoverStr);

  addCoverBlankPages(s, doFront, doBack);

  cursor.next();
  if (doFront) covers.frontPending = false;
  if (which == CoverCase::back) covers.backPending = false;
  if (which != CoverCase::first) covers.coverSeen = true;
  return true;
}

void completeCoverSnippets(JobSettings &s) {
  if (s.covermodeCode == 0) return;
  // A taken block always leaves its wrapper, so an empty snippet is a cover without a block.
  // Like the wrapper, the snippet starts with a line end: the engine may place it right
  // before the line end in front of a page comment.
  const bool front = s.frontCoverStr.empty(), back = s.backCoverStr.empty();
  if (front) s.frontCoverStr = "\n";
  if (back) s.backCoverStr = "\n";
  addCoverBlankPages(s, front, back);
}

void takeSheetMedia(SpoolCursor &cursor, const std::string &pageSetupText, std::string &snippet) {
  cursor.write();
  cursor.next();
  snippet = fitText(std::string(kMediaReset) + std::string(cursor.line) + "\n");
  if (cursor.line.size() > 2 && !contains(cursor.line, "<<")) {
    cursor.next();
    if (contains(cursor.line, "<<")) snippet = fitText(snippet + std::string(cursor.line));
    else snippet = std::string(kMediaReset);
    if (contains(cursor.line, "} ")) cursor.write();
  }
  snippet = fitText("\nmark{\n" + snippet + "\n}stopped cleartomark\n" + pageSetupText + "\n");
  cursor.next();
}
