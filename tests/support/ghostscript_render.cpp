/*
 * Runs Ghostscript's pgmraw device, which writes each page as a binary grey PGM file in a scratch
 * directory, and reads those files back as GrayPage values. renderPostScript handles one document.
 * renderPostScriptJobs feeds many documents to one run through a PostScript procedure that prints
 * marker lines with the device's page count. It then divides the numbered page files between the
 * documents by the difference of consecutive counts.
 */
#include "support/ghostscript_render.h"

#include "support/run_program.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Parses a binary PGM ("P5") file, comment lines included; an empty page when it is not one.
GrayPage readPgm(const std::string &data) {
  size_t pos = 0;
  // Returns the next header word, skipping '#' comments up to the line end; at the end of the data
  // it returns an empty string, which then fails the checks below.
  auto token = [&]() -> std::string {
    for (;;) {
      while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
      if (pos < data.size() && data[pos] == '#') {
        pos = data.find('\n', pos);
        if (pos == std::string::npos) pos = data.size();
        continue;
      }
      size_t start = pos;
      while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
      return data.substr(start, pos - start);
    }
  };
  if (token() != "P5") return {};
  GrayPage page;
  page.width = std::atoi(token().c_str());
  page.height = std::atoi(token().c_str());
  const int maxValue = std::atoi(token().c_str());
  size_t start = pos + 1;  // one whitespace byte after the header
  size_t size = static_cast<size_t>(page.width) * page.height;
  // Only one byte per pixel (maxval 255) is read. A 4x3 page needs 12 bytes after the header, and
  // a shorter file gives an empty page.
  if (maxValue != 255 || page.width <= 0 || page.height <= 0 || data.size() < start + size) return {};
  page.pixels.assign(data.begin() + start, data.begin() + start + size);
  return page;
}

}  // namespace

// An empty box gives 0 instead of dividing by zero. The box must lie inside the page, since at()
// does not check bounds.
double GrayPage::darkFraction(int x0, int y0, int x1, int y1, int threshold) const {
  long dark = 0, total = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++total)
      if (at(x, y) < threshold) ++dark;
  return total ? static_cast<double>(dark) / total : 0.0;
}

double GrayPage::mean(int x0, int y0, int x1, int y1) const {
  double sum = 0;
  long total = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++total) sum += at(x, y);
  return total ? sum / total : 0.0;
}

std::string postScriptOf(const std::string &job) {
  // The document runs from the first %!PS-Adobe to the next universal exit after it, or to the end
  // of the job.
  size_t start = job.find("%!PS-Adobe");
  if (start == std::string::npos) return {};
  size_t end = job.find("\x1b%-12345X", start);
  return job.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

RenderResult renderPostScript(const std::string &postscript, int resolution) {
  ScratchDir dir;
  ProgramRun gs;
  gs.path = "/usr/bin/gs";
  gs.args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
             "-r" + std::to_string(resolution), "-sOutputFile=" + dir.file("page-%03d.pgm"), "-"};
  gs.input = postscript;
  ProgramResult r = runProgram(gs);
  RenderResult result;
  result.status = r.status;
  result.messages = r.out + r.err;
  // Ghostscript numbers the page files from 1 without gaps, so the first missing name ends the
  // list; a failed run gives no pages.
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.pgm", n);
    if (!std::filesystem::exists(dir.file(name))) break;
    result.pages.push_back(readPgm(readFile(dir.file(name))));
  }
  return result;
}

namespace {

// The end of one document in the batch stream; no document carries it.
constexpr const char *kJobEnd = "%%TavRenderJobEnd";

// Runs the document that follows on the input up to the end line; reports a caught error and
// the device's page count after it, so the pages can be told apart per document.
constexpr const char *kJobRunner = R"(%!PS
/tav-job {
  /tav-doc currentfile << /EODCount 0 /EODString (%%TavRenderJobEnd) >> /SubFileDecode filter def
  /tav-dicts countdictstack def
  save /tav-save exch def
  { tav-doc cvx exec } stopped {
    (@@error ) print $error /errorname get =only ( in ) print $error /command get == flush
    tav-doc flushfile
  } if
  clear countdictstack tav-dicts sub { end } repeat
  tav-save restore initgraphics erasepage
  (@@end ) print currentpagedevice /PageCount get == flush
} bind def
(@@end ) print currentpagedevice /PageCount get == flush
)";

}  // namespace

std::vector<RenderResult> renderPostScriptJobs(const std::vector<std::string> &documents, int resolution) {
  ScratchDir dir;
  ProgramRun gs;
  gs.path = "/usr/bin/gs";
  gs.args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
             "-r" + std::to_string(resolution), "-sOutputFile=" + dir.file("page-%06d.pgm"), "-"};
  gs.input = kJobRunner;
  // tav-job reads the document through a SubFileDecode filter that stops at kJobEnd, so the end
  // line must follow every document.
  for (const std::string &doc : documents) gs.input += "tav-job\n" + doc + "\n" + kJobEnd + "\n";
  gs.timeoutSeconds = 600;
  ProgramResult r = runProgram(gs);

  std::vector<RenderResult> results;
  std::istringstream lines(r.out);
  std::string line, error;
  // The runner prints one @@end before any document, and that line only sets the baseline. Each
  // later @@end closes a document with the pages added since the previous count; for example,
  // counts 0, 2, 2, 5 give pages 1-2, none, and 3-5.
  long pagesBefore = -1;
  while (std::getline(lines, line)) {
    // The error belongs to the document whose @@end comes next, and it is cleared there.
    if (line.starts_with("@@error ")) {
      error = "Error: /" + line.substr(8);
    } else if (line.starts_with("@@end ")) {
      const long pages = std::stol(line.substr(6));
      if (pagesBefore >= 0) {
        RenderResult &doc = results.emplace_back();
        doc.status = error.empty() ? 0 : 1;
        doc.messages = error;
        for (long n = pagesBefore + 1; n <= pages; ++n) {
          char name[32];
          std::snprintf(name, sizeof name, "page-%06ld.pgm", n);
          doc.pages.push_back(readPgm(readFile(dir.file(name))));
        }
      }
      pagesBefore = pages;
      error.clear();
    }
  }
  // A batch that stopped early (Ghostscript itself failed) leaves the rest unrendered.
  while (results.size() < documents.size()) {
    RenderResult &doc = results.emplace_back();
    doc.status = r.status == 0 ? -1 : r.status;
    doc.messages = "Error: not rendered: " + r.err;
  }
  return results;
}
