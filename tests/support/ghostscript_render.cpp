#include "support/ghostscript_render.h"

#include "support/run_program.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Parses a binary PGM ("P5") file, comment lines included; an empty page when it is not one.
GrayPage readPgm(const std::string &data) {
  size_t pos = 0;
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
  if (maxValue != 255 || page.width <= 0 || page.height <= 0 || data.size() < start + size) return {};
  page.pixels.assign(data.begin() + start, data.begin() + start + size);
  return page;
}

}  // namespace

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
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.pgm", n);
    if (!std::filesystem::exists(dir.file(name))) break;
    result.pages.push_back(readPgm(readFile(dir.file(name))));
  }
  return result;
}
