/*
 * Checks a raster page header before any use. pageHeaderProblem runs a fixed series of checks and
 * returns the first failure as a ready-made "ERROR:" log line, or nothing when every check passes.
 * Raw enum fields come first, then the depth, empty sizes, the line length against the pixel
 * count, and last the size caps.
 */
#include "rasterfilter/page_header_checks.h"

#include <cstdio>
#include <utility>

namespace {

// Pages beyond this are not printer pages: a forged header must not make us allocate them.
constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;
// 4 << 20 is 4,194,304 bytes per line and 1 << 30 is 1,073,741,824 bytes per page; both are
// compared in 64 bits.
constexpr uint64_t kMaxLineBytes = uint64_t{4} << 20;

// The first enum field of the header holding a value its type does not have, or none.
// Orientation is not among them: any value has a defined output, and it is only read raw.
std::optional<std::pair<const char *, uint32_t>> unknownEnumField(const cups_page_header2_t &h) {
  const struct {
    const char *name;
    uint32_t value;
    uint32_t highest;
  } fields[] = {
      {"AdvanceMedia", rawHeaderField(h.AdvanceMedia), CUPS_ADVANCE_PAGE},
      {"Collate", rawHeaderField(h.Collate), CUPS_TRUE},
      {"CutMedia", rawHeaderField(h.CutMedia), CUPS_CUT_PAGE},
      {"Duplex", rawHeaderField(h.Duplex), CUPS_TRUE},
      {"InsertSheet", rawHeaderField(h.InsertSheet), CUPS_TRUE},
      {"Jog", rawHeaderField(h.Jog), CUPS_JOG_SET},
      {"LeadingEdge", rawHeaderField(h.LeadingEdge), CUPS_EDGE_LEFT},
      {"ManualFeed", rawHeaderField(h.ManualFeed), CUPS_TRUE},
      {"MirrorPrint", rawHeaderField(h.MirrorPrint), CUPS_TRUE},
      {"NegativePrint", rawHeaderField(h.NegativePrint), CUPS_TRUE},
      {"OutputFaceUp", rawHeaderField(h.OutputFaceUp), CUPS_TRUE},
      {"Separations", rawHeaderField(h.Separations), CUPS_TRUE},
      {"TraySwitch", rawHeaderField(h.TraySwitch), CUPS_TRUE},
      {"Tumble", rawHeaderField(h.Tumble), CUPS_TRUE},
      {"cupsColorOrder", rawHeaderField(h.cupsColorOrder), CUPS_ORDER_PLANAR},
      {"cupsColorSpace", rawHeaderField(h.cupsColorSpace), CUPS_CSPACE_DEVICEF},
  };
  // The first field in table order that is above its highest value is reported. Collate holding 3
  // gives ("Collate", 3), even if later fields are also out of range.
  for (const auto &field : fields)
    if (field.value > field.highest) return std::pair{field.name, field.value};
  return std::nullopt;
}

}  // namespace

int colorsOfSpace(unsigned space) {
  switch (space) {
    case CUPS_CSPACE_CMYK: return 4;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY: return 3;
    default: return 1;
  }
}

std::optional<std::string> pageHeaderProblem(const cups_page_header2_t &h) {
  // snprintf truncates a message longer than 255 bytes.
  char text[256];
  // Checked first: everything after reads these fields as their enum types.
  if (auto field = unknownEnumField(h)) {
    std::snprintf(text, sizeof text, "ERROR: Unknown value %u in the raster page header field %s\n", field->second,
                  field->first);
    return text;
  }
  unsigned bits = h.cupsBitsPerColor;
  // Only these depths pass; any other value is refused before it is used to size anything.
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
    std::snprintf(text, sizeof text, "ERROR: Unsupported raster depth of %u bits per colour\n", bits);
    return text;
  }
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsBytesPerLine == 0) {
    std::snprintf(text, sizeof text, "ERROR: Empty raster page (%ux%u pixels, %u bytes per line)\n", h.cupsWidth,
                  h.cupsHeight, h.cupsBytesPerLine);
    return text;
  }
  // The product is taken in 64 bits. 1000 RGB pixels at 8 bits need 24000 bits, so a line of 2999
  // bytes (23992 bits) fails.
  uint64_t needBits = uint64_t{h.cupsWidth} * bits * static_cast<uint64_t>(colorsOfSpace(h.cupsColorSpace));
  if (uint64_t{h.cupsBytesPerLine} * 8 < needBits) {
    std::snprintf(text, sizeof text, "ERROR: Raster line of %u bytes is too short for %u pixels\n",
                  h.cupsBytesPerLine, h.cupsWidth);
    return text;
  }
  // Example: 4096 bytes per line by 300000 rows is 1,228,800,000 bytes, which is over the page
  // cap.
  if (h.cupsBytesPerLine > kMaxLineBytes || uint64_t{h.cupsBytesPerLine} * h.cupsHeight > kMaxPageBytes) {
    std::snprintf(text, sizeof text, "ERROR: Raster page of %ux%u bytes is too large\n", h.cupsBytesPerLine,
                  h.cupsHeight);
    return text;
  }
  return std::nullopt;
}
