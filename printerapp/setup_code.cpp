/*
 * Derives, from a PPD file and a job's options, the PostScript feature code and the raster page
 * header CUPS would make, and splices code into a PostScript document. markedPpd marks the PPD the
 * same way for both derivations, and withSetupCode matches DSC comments only at line starts.
 */
#include "printerapp/setup_code.h"

#include "common/handles.h"

#include <cstdlib>
#include <cstring>

namespace {

// Defaults are marked first, so the job's options override them. The list stays filled for the
// caller, because ppdPageHeader passes it on. A PPD that cannot be opened returns an empty handle
// with nothing marked.
PpdHandle markedPpd(const std::string &ppdPath, const FilterOptions &options, CupsOptions &list) {
  PpdHandle ppd(ppdOpenFile(ppdPath.c_str()));
  if (!ppd) return ppd;
  for (const auto &[name, value] : options) list.add(name.c_str(), value.c_str());
  ppdMarkDefaults(ppd.get());
  cupsMarkOptions(ppd.get(), list.count, list.options);
  return ppd;
}

// Where a line starting with prefix begins, or npos.
size_t lineStarting(const std::string &text, const char *prefix) {
  // Only line starts are compared: for "a\n%%EndProlog\n" and "%%EndProlog" the result is 2, while
  // a prefix in mid-line never matches.
  size_t length = std::strlen(prefix);
  for (size_t pos = 0; pos < text.size();) {
    if (text.compare(pos, length, prefix) == 0) return pos;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return std::string::npos;
}

}  // namespace

std::string setupFeatureCode(const std::string &ppdPath, const FilterOptions &options) {
  CupsOptions list;
  PpdHandle ppd = markedPpd(ppdPath, options, list);
  if (!ppd) return {};
  std::string code;
  // Document-section code comes before any-order code.
  for (ppd_section_t section : {PPD_ORDER_DOCUMENT, PPD_ORDER_ANY}) {
    if (char *text = ppdEmitString(ppd.get(), section, 0.0f)) {
      code += text;
      std::free(text);
    }
  }
  return code;
}

bool ppdPageHeader(const std::string &ppdPath, const FilterOptions &options, cups_page_header2_t &header) {
  CupsOptions list;
  PpdHandle ppd = markedPpd(ppdPath, options, list);
  if (!ppd) return false;
  header = cups_page_header2_t{};
  return cupsRasterInterpretPPD(&header, ppd.get(), list.count, list.options, nullptr) == 0;
}

std::string withSetupCode(const std::string &document, const std::string &code) {
  if (code.empty()) return document;
  // An existing setup gets the code right after its "%%BeginSetup" line. Otherwise a new section
  // follows the "%%EndProlog" line, or failing that the "%%EndComments" line.
  size_t setup = lineStarting(document, "%%BeginSetup");
  if (setup != std::string::npos) {
    size_t after = document.find('\n', setup);
    after = after == std::string::npos ? document.size() : after + 1;
    return document.substr(0, after) + code + document.substr(after);
  }
  std::string section = "%%BeginSetup\n" + code + "%%EndSetup\n";
  size_t end = lineStarting(document, "%%EndProlog");
  if (end == std::string::npos) end = lineStarting(document, "%%EndComments");
  if (end == std::string::npos) {
    // No structure at all: the setup follows the first line (the "%!" header).
    size_t first = document.find('\n');
    size_t after = first == std::string::npos ? document.size() : first + 1;
    return document.substr(0, after) + section + document.substr(after);
  }
  size_t after = document.find('\n', end);
  after = after == std::string::npos ? document.size() : after + 1;
  return document.substr(0, after) + section + document.substr(after);
}
