/*
 * Generates multi-page PostScript in which page n carries a black bar 4n points wide, on media
 * whose width names the sheet kind. It also reads rendered pages back into a string such as "F1 B2
 * K-". sheetHead and sheetBody together form one document, and moveKeyTo shifts its DSC keys to
 * chosen byte offsets. renderSheets turns a job into rendered pages and hands them to
 * describeSheets.
 */
#include "support/sheet_documents.h"

#include "support/ghostscript_render.h"

#include <stdexcept>

namespace {

constexpr int kHeight = 144;
constexpr int kMarkRow = 10;     // row in points (from the top) crossing every page's mark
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

// One page rendered at resolution dots per inch as "<media><page>" or "<media>-".
std::string describePage(const GrayPage &page, int resolution) {
  // Page width in points picks the media: 216 pixels at 72 dpi is 216 points, so 'F'; an unlisted
  // width gives '?'.
  std::string out(1, mediaOfWidth(page.width * 72 / resolution));
  if (page.darkFraction() == 0.0) return out + "-";
  const int perPage = kMarkPerPage * resolution / 72;
  int rowDark = 0;
  for (int x = 0; x < page.width; ++x) rowDark += page.at(x, kMarkRow * resolution / 72) < 128;
  // Counts pixels darker than 128 across the bar's row and rounds to the nearest multiple of one
  // page's bar width: at 144 dpi perPage is 8, and page 3's 12-point bar covers about 24 pixels,
  // so (24 + 4) / 8 = 3.
  return out + std::to_string((rowDark + perPage / 2) / perPage);
}

// An EPS figure as producers embed one, drawing nothing, with a 3-page job's keys inside.
std::string figure() {
  const std::string data = "(\n%%Page: 3 3\n%%Trailer\n) pop\n";
  // save, restore and the redefined showpage keep the figure from marking or ejecting a page; the
  // BeginData count is the exact length of data, so a reader honouring it skips the comments
  // inside.
  return "save /showpage {} def\n%%BeginDocument: figure.eps\n%!PS-Adobe-3.0 EPSF-3.0\n"
         "%%BoundingBox: 0 0 10 10\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n%%BeginData: " +
         std::to_string(data.size()) + " ASCII Bytes\n" + data +
         "%%EndData\n%%Page: 3 3\nshowpage\n%%PageTrailer\n%%Trailer\n%%Pages: 1\n%%EOF\n%%EndDocument\nrestore\n";
}

}  // namespace

std::string sheetBody(const SheetDoc &doc) {
  std::string body;
  for (int n = 1; n <= doc.pages; ++n) {
    std::string page = "%%Page: " + std::to_string(doc.firstLabel + n - 1) + " " + std::to_string(n) + "\n";
    if (doc.figure && n == 2) page += figure();
    // The bar spans y 130 to 138 from the bottom of the 144-point page, i.e. 6 to 14 points from
    // the top, which kMarkRow crosses.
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
  // The inserted line is exactly gap bytes long: gap 5 gives "%ppp\n" and moves a key at 100 to
  // 105; a gap of 1 can only be a bare newline.
  text.insert(at, gap == 1 ? std::string("\n") : "%" + std::string(gap - 2, 'p') + "\n");
}

std::string mediaCode(char media) {
  for (const auto &m : kMedia)
    if (m.media == media) return "<</PageSize [" + std::to_string(m.width) + " 144]>> setpagedevice";
  throw std::logic_error("unknown media");
}

std::string renderSheets(std::string_view job) {
  // An empty extraction is treated as no PostScript in the job.
  std::string postscript = postScriptOf(std::string(job));
  if (postscript.empty()) throw std::runtime_error("no PostScript document");
  RenderResult r = renderPostScript(postscript, 72);
  if (!r.clean()) throw std::runtime_error("Ghostscript failed: " + r.messages);
  return describeSheets(r, 72);
}

std::string describeSheets(const RenderResult &rendered, int resolution) {
  std::string pages;
  for (const GrayPage &page : rendered.pages) {
    if (!pages.empty()) pages += ' ';
    pages += describePage(page, resolution);
  }
  return pages;
}
