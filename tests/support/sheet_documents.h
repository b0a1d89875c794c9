// Documents for the sheet tests: numbered pages that Ghostscript renders as recognisable
// marks on media told apart by their width, and a reader for the rendered pages.
#pragma once

#include "support/ghostscript_render.h"

#include <cstddef>
#include <string>
#include <string_view>

struct SheetDoc {
  int pages = 3;
  int firstLabel = 1;
  size_t pageBytes = 1500;  // every page is padded with comment lines to about this size
  bool trailer = true;
  // Page 2 places a figure: an EPS with page comments, trailer and end of its own, and counted
  // data holding more of them; none of them are the job's.
  bool figure = false;
};

// The document after its "%%EndSetup" line: pages, then "%%Trailer" and "%%EOF".
std::string sheetBody(const SheetDoc &doc);
// The document up to and including "%%EndSetup": puts the body media in force.
std::string sheetHead(int pages);
// Pads text with a comment line in front of the first occurrence of key so that the key
// starts at offset (which must not lie before where it is now).
void moveKeyTo(std::string &text, std::string_view key, size_t offset);

// Media selections for the sheet kinds: 'B' body, 'F' front cover, 'K' back cover,
// 'I' inserted sheet, 'T' transparency interleave sheet.
std::string mediaCode(char media);

// Renders the PostScript document of a job (the PJL around it cut away) with Ghostscript at
// 72 dpi and describes every page as its media letter followed by the page number it shows, or "-" when blank;
// pages separated by blanks, e.g. "F1 B2 B3 K-".
std::string renderSheets(std::string_view job);
// The same description for pages already rendered at resolution dots per inch (a multiple of 18).
std::string describeSheets(const RenderResult &rendered, int resolution);
