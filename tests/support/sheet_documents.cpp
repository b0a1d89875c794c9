#include "support/sheet_documents.h"

#include "support/run_program.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kHeight = 144;
constexpr int kMarkRow = 10;     // pixel row (from the top) crossing every page's mark
constexpr int kMarkPerPage = 4;  // the mark of page n is 4n points wide

struct MediaWidth {
  char media;
  int width;
};
constexpr MediaWidth kMedia[] = {{'B', 144}, {'F', 216}, {'K', 288}, {'I', 360}, {'T', 432}};

char mediaOfWidth(int width) {
  for (const auto &m : kMedia)
    if (m.width == width) return m.media;
  return '?';
}

// One rendered page as "<media><page>" or "<media>-".
std::string describePgm(const std::string &pgm) {
  std::istringstream in(pgm);
  std::string magic;
  in >> magic;
  std::vector<int> numbers;
  while (numbers.size() < 3 && in) {
    in >> std::ws;
    if (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      continue;
    }
    int n;
    if (in >> n) numbers.push_back(n);
  }
  if (magic != "P5" || numbers.size() != 3) throw std::runtime_error("not a PGM page");
  const int width = numbers[0], height = numbers[1];
  const size_t pixels = pgm.size() - static_cast<size_t>(width) * height;  // one byte after maxval
  int dark = 0, rowDark = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool black = static_cast<unsigned char>(pgm[pixels + static_cast<size_t>(y) * width + x]) < 128;
      dark += black;
      if (y == kMarkRow) rowDark += black;
    }
  std::string out(1, mediaOfWidth(width));
  if (dark == 0) return out + "-";
  return out + std::to_string((rowDark + kMarkPerPage / 2) / kMarkPerPage);
}

}  // namespace

std::string sheetBody(const SheetDoc &doc) {
  std::string body;
  for (int n = 1; n <= doc.pages; ++n) {
    std::string page = "%%Page: " + std::to_string(doc.firstLabel + n - 1) + " " + std::to_string(n) + "\n";
    page += "gsave 0 setgray 0 " + std::to_string(kHeight - 14) + " " + std::to_string(n * kMarkPerPage) +
            " 8 rectfill grestore\n";
    const std::string pad = "% page " + std::to_string(n) + " " + std::string(60, 'x') + "\n";
    while (page.size() + pad.size() + 10 <= doc.pageBytes) page += pad;
    page += "showpage\n";
    body += page;
  }
  if (doc.trailer) body += "%%Trailer\n%%EOF\n";
  return body;
}

std::string sheetHead(int pages) {
  return "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) +
         "\n%%EndComments\n%%BeginProlog\n/ESPshowpage { showpage } bind def\n%%EndProlog\n"
         "%%BeginSetup\n" + mediaCode('B') + "\n%%EndSetup\n";
}

void moveKeyTo(std::string &text, std::string_view key, size_t offset) {
  size_t at = text.find(key);
  if (at == std::string::npos || at > offset) throw std::logic_error("key cannot move there");
  size_t gap = offset - at;
  if (gap == 0) return;
  text.insert(at, gap == 1 ? std::string("\n") : "%" + std::string(gap - 2, 'p') + "\n");
}

std::string mediaCode(char media) {
  for (const auto &m : kMedia)
    if (m.media == media) return "<</PageSize [" + std::to_string(m.width) + " 144]>> setpagedevice";
  throw std::logic_error("unknown media");
}

std::string renderSheets(std::string_view postscript) {
  size_t start = postscript.find("%!PS-Adobe");
  if (start == std::string_view::npos) throw std::runtime_error("no PostScript document");
  ScratchDir dir;
  ProgramRun gs;
  gs.path = "/usr/bin/gs";
  gs.args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r72",
             "-sOutputFile=" + dir.file("page%03d.pgm"), "-"};
  gs.input = std::string(postscript.substr(start));
  ProgramResult r = runProgram(gs);
  if (r.status != 0) throw std::runtime_error("Ghostscript failed: " + r.err + r.out);
  std::string pages;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "page%03d.pgm", n);
    if (!std::filesystem::exists(dir.file(name))) break;
    if (!pages.empty()) pages += ' ';
    pages += describePgm(readFile(dir.file(name)));
  }
  return pages;
}
