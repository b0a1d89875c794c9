#include "psfilter/inserted_sheets.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr int kMaxRequestedPages = 10;

// Base-10 value of a list entry: leading blanks, digits up to the first other character.
int entryValue(const std::string &token) {
  errno = 0;
  long value = std::strtol(token.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The sheet text of an action: "%s" stands for the insert media selection.
std::string sheetText(std::string_view format, const JobSettings &s) {
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      text += s.pimediaStr;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

// A blank page or, when borders are drawn, the bordered blank page.
std::string_view pick(const JobSettings &s, std::string_view plain, std::string_view bordered) {
  return s.pageBorder ? bordered : plain;
}

// An even number of body pages since the last sheet boundary: the next page starts a sheet.
bool parityHolds(const ChunkCursor &engine) {
  return (engine.inserts.sheetBase - engine.parityBase + 1) % 2 == 0;
}

// The comment in front of which the next action happens: the trailer after the last page.
std::string keyOfTarget(int target, const JobSettings &s) {
  return target > s.info.pageCount ? std::string("%%Tra") : pageKey(s.info.firstPageLabel, target);
}

void advance(InsertPlan &plan) {
  if (plan.index == plan.count - 1) plan.target = -1;
  else plan.target = plan.pages[static_cast<size_t>(++plan.index)];
}

// Every action ends here: its text goes right before the key, after the sheets already placed
// there and in front of a back cover placed for the same key. Only texts placed before that
// point shift it, so a key that lies before earlier insertions of the chunk (entries out of
// order, a page on the front cover) never lands inside a page's text.
void insertSnippet(ChunkCursor &engine) {
  const size_t key = static_cast<size_t>(engine.markerAt);
  size_t at = key;
  for (const ChunkInsertion &p : engine.chunk.placed)
    if (p.kind == ChunkInsertion::BackCover && p.key == key && p.at < at) at = p.at;
  size_t shift = 0;
  for (const ChunkInsertion &p : engine.chunk.placed)
    if (p.at < at || (p.at == at && p.kind == ChunkInsertion::Sheet)) shift += p.length;
  insertAt(engine.chunk.outText, engine.inserts.snippet, static_cast<long>(at + shift) + 1);
  engine.addedPages += pagesPrintedBy(engine.inserts.snippet);
  engine.insertedLength += static_cast<int>(engine.inserts.snippet.size());
  engine.chunk.placed.push_back({ChunkInsertion::Sheet, at, key, engine.inserts.snippet.size()});
}

void blankSheet(ChunkCursor &engine, const JobSettings &s) {
  InsertPlan &plan = engine.inserts;
  if (s.twoSided()) {
    plan.sheetBase = plan.target - engine.chunk.frontPagesUsed;
    if (parityHolds(engine))
      plan.snippet = sheetText(pick(s, "save\ncurrentpagedevice\n%s\nshowpage\nshowpage\nsetpagedevice\nrestore\n",
                                    "save\ncurrentpagedevice\n%s\nESPshowpage\nESPshowpage\nsetpagedevice\nrestore\n"),
                               s);
    else
      plan.snippet = sheetText(
          pick(s, "showpage\nsave\ncurrentpagedevice\n%s\nshowpage\nshowpage\nsetpagedevice\nrestore\n",
               "ESPshowpage\nsave\ncurrentpagedevice\n%s\nESPshowpage\nESPshowpage\nsetpagedevice\nrestore\n"),
          s);
  } else {
    plan.snippet = sheetText(pick(s, "save\ncurrentpagedevice\n%s\nshowpage\nsetpagedevice\nrestore\n",
                                  "save\ncurrentpagedevice\n%s\nESPshowpage\nsetpagedevice\nrestore\n"),
                             s);
  }
  engine.parityBase = plan.sheetBase - 1;
  insertSnippet(engine);
  advance(plan);
}

void pageOnFirstSide(ChunkCursor &engine, const JobSettings &s) {
  InsertPlan &plan = engine.inserts;
  if (!plan.open) {
    if (s.twoSided()) {
      plan.sheetBase = plan.target - engine.chunk.frontPagesUsed;
      plan.snippet = parityHolds(engine) ? sheetText("save\ncurrentpagedevice\n%s\n", s)
                                         : sheetText(pick(s, "showpage\nsave\ncurrentpagedevice\n%s\n",
                                                          "ESPshowpage\nsave\ncurrentpagedevice\n%s\n"),
                                                     s);
      engine.parityBase = plan.sheetBase;
    } else {
      plan.snippet = sheetText("save\ncurrentpagedevice\n%s\n", s);
    }
    insertSnippet(engine);
    plan.open = 1;
    plan.target += 1;
  } else {
    plan.snippet = s.twoSided() ? std::string(pick(s, "\nshowpage\nsetpagedevice\nrestore\n",
                                                   "\nESPshowpage\nsetpagedevice\nrestore\n"))
                                : std::string("\nsetpagedevice\nrestore\n");
    insertSnippet(engine);
    plan.open = 0;
    advance(plan);
  }
}

void pageOnSecondSide(ChunkCursor &engine, const JobSettings &s) {
  InsertPlan &plan = engine.inserts;
  if (!plan.open) {
    plan.sheetBase = plan.target - engine.chunk.frontPagesUsed;
    plan.snippet = parityHolds(engine)
                       ? sheetText(pick(s, "save\ncurrentpagedevice\n%s\nshowpage\n",
                                        "save\ncurrentpagedevice\n%s\nESPshowpage\n"),
                                   s)
                       : sheetText(pick(s, "showpage\nsave\ncurrentpagedevice\n%s\nshowpage\n",
                                        "ESPshowpage\nsave\ncurrentpagedevice\n%s\nESPshowpage\n"),
                                   s);
    engine.parityBase = plan.sheetBase;
    insertSnippet(engine);
    plan.open = 1;
    plan.target += 1;
  } else {
    plan.snippet = "\nsetpagedevice\nrestore\n";
    insertSnippet(engine);
    plan.open = 0;
    advance(plan);
  }
}

void pagesOnBothSides(ChunkCursor &engine, const JobSettings &s) {
  InsertPlan &plan = engine.inserts;
  const int pageCount = s.info.pageCount;
  const size_t at = static_cast<size_t>(plan.index);
  if (!plan.open) {
    plan.sheetBase = plan.target - engine.chunk.frontPagesUsed;
    if (!plan.chained) {
      plan.snippet = parityHolds(engine) ? sheetText("save\ncurrentpagedevice\n%s\n", s)
                                         : sheetText(pick(s, "showpage\nsave\ncurrentpagedevice\n%s\n",
                                                          "ESPshowpage\nsave\ncurrentpagedevice\n%s\n"),
                                                     s);
    } else {
      plan.chained = 0;
      plan.snippet = sheetText(pick(s, "showpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%s\n",
                                    "ESPshowpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%s\n"),
                               s);
    }
    const bool nextIsOwnSheet = plan.index < plan.count - 1 && plan.pages[at + 1] == plan.target + 1;
    if (nextIsOwnSheet || plan.target >= pageCount - plan.backCoverPages) {
      engine.parityBase = plan.sheetBase;
      plan.target += 1;
    } else {
      engine.parityBase = plan.sheetBase + 1;
      plan.target += 2;
    }
    insertSnippet(engine);
    plan.open = 1;
  } else {
    if (plan.target != plan.pages[at] + 1 || engine.parityBase != plan.sheetBase) {
      plan.snippet = "\nsetpagedevice\nrestore\n";
    } else if (plan.index < plan.count - 2 && plan.pages[at + 1] == plan.pages[at + 2] - 1) {
      plan.snippet = sheetText(pick(s, "\nshowpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%s\n",
                                    "\nESPshowpage\nsetpagedevice\nrestore\nsave\ncurrentpagedevice\n%s\n"),
                               s);
      plan.chained = 1;
      plan.index += 1;
    } else {
      plan.snippet = pick(s, "\nshowpage\nsetpagedevice\nrestore\n", "\nESPshowpage\nsetpagedevice\nrestore\n");
    }
    insertSnippet(engine);
    plan.open = 0;
    advance(plan);
  }
}

}  // namespace

void planInsertedSheets(InsertPlan &plan, const JobSettings &settings) {
  plan.pages.fill(0);
  plan.count = plan.open = plan.chained = plan.index = plan.backCoverPages = plan.sheetBase = 0;
  plan.snippet.clear();
  std::string_view list = settings.inserts ? settings.inserts->pages : std::string_view();
  size_t start = 0;
  while (start <= list.size() && plan.count < kMaxRequestedPages) {
    size_t comma = list.find(',', start);
    size_t end = comma == std::string_view::npos ? list.size() : comma;
    if (end > start) plan.pages[static_cast<size_t>(plan.count++)] = entryValue(std::string(list.substr(start, end - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  plan.target = plan.count > 0 ? plan.pages[0] : 0;
  plan.index = 0;
}

void placeInsertedSheets(ChunkCursor &engine, const JobSettings &s) {
  InsertPlan &plan = engine.inserts;
  const int pageCount = s.info.pageCount;
  if (!s.inserts || s.inserts->sheet == InsertedSheet::Nothing || plan.index >= plan.count) return;
  // An entry past the body pages ends insertion, found in this chunk or a later one; an open
  // sheet is still closed.
  auto pending = [&] { return plan.target >= 0 && (plan.target <= pageCount - plan.backCoverPages || plan.open); };
  if (!pending()) return;
  // sheetBase keeps the open sheet's place from chunk to chunk, and a sheet left open after
  // the last page waits for the trailer here too: a sheet's close must not depend on
  // whether it falls into the same 4095-byte chunk as the sheet's opening.
  engine.markerKey = keyOfTarget(plan.target, s);
  while (findKey(engine, engine.markerKey)) {
    switch (s.inserts->sheet) {
      case InsertedSheet::Blank: blankSheet(engine, s); break;
      case InsertedSheet::PageOnFirstSide: pageOnFirstSide(engine, s); break;
      case InsertedSheet::PageOnSecondSide: pageOnSecondSide(engine, s); break;
      default: pagesOnBothSides(engine, s); break;
    }
    if (!pending()) break;
    engine.markerKey = keyOfTarget(plan.target, s);
  }
}
