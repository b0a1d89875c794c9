/*
 * Turns one CUPS raster page at a time into PCL output. startRasterPage writes the page set-up and
 * sizes the per-page buffers in RasterPage. sendPageRows then reads each row through the caller's
 * reader into rowInput and hands it to convertRow, and endRasterPage closes the page, flushes and
 * frees the buffers. The calls must come in that order, with cancelRasterJob in place of
 * endRasterPage on cancellation, because the row code relies on the buffers, compression method
 * and plane depth that start sets. SIGTERM is caught only from page start to page end, where it
 * just sets a flag the row loop checks after each row.
 */
#include "rasterfilter/page_encoder.h"

#include "rasterfilter/compress.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// Written only by onTerminate and read by cancelRequested; volatile sig_atomic_t is the type a
// signal handler may store to. Nothing in this file resets it, so once set it stays set.
volatile sig_atomic_t cancelFlag = 0;

void onTerminate(int) { cancelFlag = 1; }

// Handler armed from page start to page end: no flags, so a blocked read returns EINTR.
void armCancel() {
  // Installed again at every page start, since ignoreCancel replaces it at page end; the empty
  // mask blocks no other signals while the handler runs.
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
}

// Installed after the page is flushed, so a SIGTERM between pages is ignored by the process.
void ignoreCancel() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

// Pages beyond this are not printer pages: a forged header must not make us allocate them.
constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;
// 4 << 20 is 4,194,304 bytes per line and 1 << 30 is 1,073,741,824 bytes per page; both are
// compared in 64 bits, so the product of two 32-bit header fields cannot wrap.
constexpr uint64_t kMaxLineBytes = uint64_t{4} << 20;

// A header field of enum type as the 32-bit number the stream held; read by copy, since a value
// outside the enum must never be loaded as the enum.
template <typename Field>
uint32_t rawField(const Field &field) {
  // The copy is only valid for a field stored in exactly four bytes; any other size fails to
  // compile.
  static_assert(sizeof(Field) == sizeof(uint32_t));
  uint32_t value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// One listed paper: its length and width in points, matched against PageSize, and the complete
// command sent for each orientation.
struct PaperSize {
  int length, width;
  const char *portrait, *landscape;
};

// Listed sizes select the printer's own paper and frame; lengths and widths in whole points.
const PaperSize kPaperSizes[] = {
    {421, 297, "!R!spsz14;stm0;exit;\x1b*p0x0Y\x1b*c0t2616x3979Y", "!R!spsz14;stm0;exit;\x1b*p0x0Y\x1b*c0t3907x2736Y"},
    {468, 261, "!R!spsz17;stm0;exit;\x1b*p0x0Y\x1b*c0t2335x4404Y", "!R!spsz17;stm0;exit;\x1b*p0x0Y\x1b*c0t4404x2335Y"},
    {516, 364, "!R!spsz15;stm0;exit;\x1b*p0x0Y\x1b*c0t3353x4885Y", "!R!spsz15;stm0;exit;\x1b*p0x0Y\x1b*c0t4896x3353Y"},
    {540, 279, "!R!spsz1;stm0;exit;\x1b*p0x0Y\x1b*c0t2429x5160Y", "!R!spsz1;stm0;exit;\x1b*p0x0Y\x1b*c0t5117x2554Y"},
    {595, 421, "!R!spsz13;stm0;exit;\x1b*p0x0Y\x1b*c0t3835x5736Y", "!R!spsz13;stm0;exit;\x1b*p0x0Y\x1b*c0t5664x3955Y"},
    {612, 396, "!R!spsz50;stm0;exit;\x1b*p0x0Y\x1b*c0t3676x5832Y", "!R!spsz50;stm0;exit;\x1b*p0x0Y\x1b*c0t5852x3674Y"},
    {624, 312, "!R!spsz3;stm0;exit;\x1b*p0x0Y\x1b*c0t2782x6000Y", "!R!spsz3;stm0;exit;\x1b*p0x0Y\x1b*c0t5952x2878Y"},
    {639, 279, "!R!spsz16;stm0;exit;\x1b*p0x0Y\x1b*c0t2510.40x6110.40Y", "!R!spsz16;stm0;exit;\x1b*p0x0Y\x1b*c0t6110.40x2510.40Y"},
    {649, 459, "!R!spsz4;stm0;exit;\x1b*p0x0Y\x1b*c0t4250x6252Y", "!R!spsz4;stm0;exit;\x1b*p0x0Y\x1b*c0t6211x4356Y"},
    {684, 297, "!R!spsz2;stm0;exit;\x1b*p0x0Y\x1b*c0t2614x6605Y", "!R!spsz2;stm0;exit;\x1b*p0x0Y\x1b*c0t6557x2734Y"},
    {708, 499, "!R!spsz18;stm0;exit;\x1b*p0x0Y\x1b*c0t4651.20x6844.80Y", "!R!spsz18;stm0;exit;\x1b*p0x0Y\x1b*c0t6847.20x4746.40Y"},
    {729, 516, "!R!spsz9;stm0;exit;\x1b*p0x0Y\x1b*c0t4892x7040Y", "!R!spsz9;stm0;exit;\x1b*p0x0Y\x1b*c0t7030x4930Y"},
    {756, 522, "!R!spsz5;stm0;exit;\x1b*p0x0Y\x1b*c0t4865x7325Y", "!R!spsz5;stm0;exit;\x1b*p0x0Y\x1b*c0t7277x4980Y"},
    {774, 558, "!R!spsz40;stm0;exit;\x1b*p0x0Y\x1b*c0t0x0Y", "!R!spsz40;stm0;exit;\x1b*p0x0Y\x1b*c0t0x0Y"},
    {792, 612, "!R!spsz6;stm0;exit;\x1b*p0x0Y\x1b*c0t5765x7680Y", "!R!spsz6;stm0;exit;\x1b*p0x0Y\x1b*c0t7632x5880Y"},
    {842, 595, "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t5616x8182Y", "!R!spsz8;stm0;exit;\x1b*p0x0Y\x1b*c0t8138x5717Y"},
    {919, 649, "!R!spsz30;stm0;exit;\x1b*p0x0Y\x1b*c0t6216.00x8906.40Y", "!R!spsz30;stm0;exit;\x1b*p0x0Y\x1b*c0t8907.60x6214.80Y"},
    {935, 595, "!R!spsz51;stm0;exit;\x1b*p0x0Y\x1b*c0t5668x9072Y", "!R!spsz51;stm0;exit;\x1b*p0x0Y\x1b*c0t9072x5668Y"},
    {936, 612, "!R!spsz33;stm0;exit;\x1b*p0x0Y\x1b*c0t5836x9076Y", "!R!spsz33;stm0;exit;\x1b*p0x0Y\x1b*c0t9076x5836Y"},
    {972, 612, "!R!spsz42;stm0;exit;\x1b*p0x0Y\x1b*c0t5836x9076Y", "!R!spsz42;stm0;exit;\x1b*p0x0Y\x1b*c0t9076x5836Y"},
    {1008, 612, "!R!spsz7;stm0;exit;\x1b*p0x0Y\x1b*c0t5765x9840Y", "!R!spsz7;stm0;exit;\x1b*p0x0Y\x1b*c0t9792x5880Y"},
    {1032, 728, "!R!spsz11;stm0;exit;\x1b*p0x0Y\x1b*c0t7026x10079Y", "!R!spsz11;stm0;exit;\x1b*p0x0Y\x1b*c0t10039x7051Y"},
    {1116, 774, "!R!spsz39;stm0;exit;\x1b*p0x0Y\x1b*c0t0x0Y", "!R!spsz39;stm0;exit;\x1b*p0x0Y\x1b*c0t10080x7498Y"},
    {1191, 842, "!R!spsz10;stm0;exit;\x1b*p0x0Y\x1b*c0t8098x11669Y", "!R!spsz10;stm0;exit;\x1b*p0x0Y\x1b*c0t11621x8186Y"},
    {1224, 792, "!R!spsz12;stm0;exit;\x1b*p0x0Y\x1b*c0t7560x12000Y", "!R!spsz12;stm0;exit;\x1b*p0x0Y\x1b*c0t11952x7678Y"},
};

// Colours per pixel for the line-length check: CMYK 4, RGB and CMY 3, every other space 1.
int colorsOf(unsigned space) {
  switch (space) {
    case CUPS_CSPACE_CMYK: return 4;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY: return 3;
    default: return 1;
  }
}

// Orientation values beyond the four turns are the producer's business: without rotation the
// printer gets the number as it stands, with rotation there is no turn to map it to.
void writeOrientation(RasterRun &run, const cups_page_header2_t &header) {
  uint32_t orientation = rawField(header.Orientation);
  if (!run.job.rotateRequested) {
    run.out.printf("\x1b&l%uO", orientation);
    return;
  }
  // With rotation each turn is sent as the turn two steps on: 0 becomes 2, 1 becomes 3, 2 becomes
  // 0 and 3 becomes 1. A value above 3 sends no orientation command.
  static const char *const kRotated[] = {"\x1b&l2O", "\x1b&l3O", "\x1b&l0O", "\x1b&l1O"};
  if (orientation < std::size(kRotated)) run.out.write(kRotated[orientation]);
}

void writePaperSize(RasterRun &run, const cups_page_header2_t &header) {
  // Only Orientation 0 counts as portrait; every other value, unknown ones included, picks the
  // landscape command and swaps the extents below.
  bool portrait = rawField(header.Orientation) == 0;
  // PageSize[1] goes in as the length and PageSize[0] as the width, and both must match a listed
  // entry exactly.
  if (const char *command = paperSizeCommand(static_cast<int>(header.PageSize[1]),
                                             static_cast<int>(header.PageSize[0]), portrait)) {
    run.out.write(command);
    return;
  }
  // Unlisted sizes: the raster extent plus half an inch, in inches.
  double resolution = header.HWResolution[0];
  double across = portrait ? header.cupsWidth : header.cupsHeight;
  double down = portrait ? header.cupsHeight : header.cupsWidth;
  // resolution * 36 / 72 is half an inch in pixels. At 300 dpi, a portrait raster of 2550 x 3300
  // gives (2550 + 150) / 300 = 9.00 and (3300 + 150) / 300 = 11.50.
  run.out.printf("!R! SCSZ %4.2f, %4.2f, I;EXIT;!R!PSRC100;SPSZ19;STM0;EXIT;",
                 (across + resolution * 36 / 72) / resolution, (down + resolution * 36 / 72) / resolution);
}

void writeVerticalStart(RasterRun &run) {
  ppd_file_t *ppd = run.ppd.get();
  if (ppd && ppd->num_sizes > 0) {
    // Length minus top of the first PPD size, times ten with no decimals: a length of 792 and a
    // top of 780 give 12, sent as 120.
    float margin = ppd->sizes[0].length - ppd->sizes[0].top;
    run.out.printf("\x1b&a%.0fV", static_cast<double>(margin) * 10);
  } else {
    // Without a PPD, or with a PPD that has no sizes, the vertical start is zero.
    run.out.write("\x1b&a0V");
  }
}

// Configure Image Data, short form: RGB, direct by pixel, 8 bits for each primary.
void writeColorConfiguration(FdWriter &out) {
  out.write("\x1b*l0R");
  // The binary parts contain zero bytes, so each one is passed with an explicit length; a length
  // taken from a C string would stop at the first zero.
  out.write(std::string_view("\x1b*v6W\x00\x03\x00\x08\x08\x08", 11));
  out.write(std::string_view("\x1b*o3W\x06\x04\x00", 8));
  out.write("\x1b*t3J");
}

bool allZero(const uint8_t *data, size_t size) {
  size_t k = 0;
  // Tests eight bytes at a time through memcpy, which has no alignment needs, then the remaining
  // bytes one by one. A 13-byte row takes one word and five single bytes, and empty input counts
  // as all zero.
  for (; k + 8 <= size; k += 8) {
    uint64_t word;
    std::memcpy(&word, data + k, 8);
    if (word) return false;
  }
  for (; k < size; ++k)
    if (data[k]) return false;
  return true;
}

// Splits 2-bit pixels into two bit planes: low-order bits to the first, high-order bits to the
// second, pixel 0 in bit 7. Never writes more than the planeBytes of either plane.
void splitBitPlanes(const uint8_t *in, size_t inBytes, uint8_t *first, uint8_t *second, size_t planeBytes) {
  // Each input byte holds four pixels and fills half an output byte, so at most 2 * planeBytes
  // input bytes fit.
  inBytes = std::min(inBytes, planeBytes * 2);
  std::memset(first, 0, planeBytes);
  std::memset(second, 0, planeBytes);
  for (size_t k = 0; k < inBytes; ++k) {
    uint8_t lo = 0, hi = 0;
    for (int p = 0; p < 4; ++p) {
      // Pixel p occupies bits 7-6 down to 1-0; its low bit goes to lo and its high bit to hi, at
      // bit 3 - p. Input 11100100 (pixels 3, 2, 1, 0) gives lo 1010 and hi 1100.
      int pixel = in[k] >> (6 - 2 * p);
      lo |= static_cast<uint8_t>((pixel & 1) << (3 - p));
      hi |= static_cast<uint8_t>(((pixel >> 1) & 1) << (3 - p));
    }
    int shift = (k % 2 == 0) ? 4 : 0;  // even input byte: pixels 0-3 of the output byte
    first[k / 2] |= static_cast<uint8_t>(lo << shift);
    second[k / 2] |= static_cast<uint8_t>(hi << shift);
  }
}

// The first enum field of the header holding a value its type does not have, or none.
// Orientation is not among them: any value has a defined output, and it is only read raw.
std::optional<std::pair<const char *, uint32_t>> unknownEnumField(const cups_page_header2_t &h) {
  const struct {
    const char *name;
    uint32_t value;
    uint32_t highest;
  } fields[] = {
      {"AdvanceMedia", rawField(h.AdvanceMedia), CUPS_ADVANCE_PAGE},
      {"Collate", rawField(h.Collate), CUPS_TRUE},
      {"CutMedia", rawField(h.CutMedia), CUPS_CUT_PAGE},
      {"Duplex", rawField(h.Duplex), CUPS_TRUE},
      {"InsertSheet", rawField(h.InsertSheet), CUPS_TRUE},
      {"Jog", rawField(h.Jog), CUPS_JOG_SET},
      {"LeadingEdge", rawField(h.LeadingEdge), CUPS_EDGE_LEFT},
      {"ManualFeed", rawField(h.ManualFeed), CUPS_TRUE},
      {"MirrorPrint", rawField(h.MirrorPrint), CUPS_TRUE},
      {"NegativePrint", rawField(h.NegativePrint), CUPS_TRUE},
      {"OutputFaceUp", rawField(h.OutputFaceUp), CUPS_TRUE},
      {"Separations", rawField(h.Separations), CUPS_TRUE},
      {"TraySwitch", rawField(h.TraySwitch), CUPS_TRUE},
      {"Tumble", rawField(h.Tumble), CUPS_TRUE},
      {"cupsColorOrder", rawField(h.cupsColorOrder), CUPS_ORDER_PLANAR},
      {"cupsColorSpace", rawField(h.cupsColorSpace), CUPS_CSPACE_DEVICEF},
  };
  // Fields are tested in table order and the first one above its highest value is reported. Duplex
  // holding 2, which is above CUPS_TRUE, gives ("Duplex", 2).
  for (const auto &field : fields)
    if (field.value > field.highest) return std::pair{field.name, field.value};
  return std::nullopt;
}

}  // namespace

// True from the first SIGTERM received while a page was armed.
bool cancelRequested() { return cancelFlag != 0; }

std::optional<std::string> pageHeaderProblem(const cups_page_header2_t &h) {
  // snprintf truncates a message longer than 255 bytes, and the buffer becomes the returned
  // string.
  char text[256];
  // Checked first: everything after reads these fields as their enum types.
  if (auto field = unknownEnumField(h)) {
    std::snprintf(text, sizeof text, "ERROR: Unknown value %u in the raster page header field %s\n", field->second,
                  field->first);
    return text;
  }
  unsigned bits = h.cupsBitsPerColor;
  // Only these depths pass; any other value is refused before buffers are sized from the header.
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
  // bytes (23992 bits) is refused.
  uint64_t needBits = uint64_t{h.cupsWidth} * bits * static_cast<uint64_t>(colorsOf(h.cupsColorSpace));
  if (uint64_t{h.cupsBytesPerLine} * 8 < needBits) {
    std::snprintf(text, sizeof text, "ERROR: Raster line of %u bytes is too short for %u pixels\n",
                  h.cupsBytesPerLine, h.cupsWidth);
    return text;
  }
  // Example: 4096 bytes per line by 300000 rows is 1,228,800,000 bytes, which is above the page
  // cap.
  if (h.cupsBytesPerLine > kMaxLineBytes || uint64_t{h.cupsBytesPerLine} * h.cupsHeight > kMaxPageBytes) {
    std::snprintf(text, sizeof text, "ERROR: Raster page of %ux%u bytes is too large\n", h.cupsBytesPerLine,
                  h.cupsHeight);
    return text;
  }
  return std::nullopt;
}

// Linear search for an exact match of both sides, where the first match wins. The swapped pair,
// width given as length, does not match.
const char *paperSizeCommand(int length, int width, bool portrait) {
  for (const PaperSize &size : kPaperSizes)
    if (size.length == length && size.width == width) return portrait ? size.portrait : size.landscape;
  return nullptr;
}

void startRasterPage(RasterRun &run, RasterPage &page, const cups_page_header2_t &header) {
  RasterJob &job = run.job;
  FdWriter &out = run.out;
  // Armed before any output, so a SIGTERM during the set-up is already recorded in the flag.
  armCancel();
  page.header = header;
  // Copies are set once, on the first page. When copies come from PJL, the printer is asked for
  // one copy.
  if (job.pageNumber == 1) {
    if (job.copiesByPjl) out.write("\x1b&l1X");
    else out.printf("\x1b&l%dX", static_cast<int>(header.NumCopies));
  }
  // 8-bit rows are halftoned to one bit before sending, so they count as depth 1.
  page.planeDepth = header.cupsBitsPerColor == 8 ? 1 : static_cast<int>(header.cupsBitsPerColor);
  out.write("\x1b&l6D\x1b&k12H");
  writeOrientation(run, header);
  // With duplex on, only odd pages, the first side of each sheet, get a paper command.
  if (!job.duplexOn || job.pageNumber % 2 == 1) writePaperSize(run, header);
  out.write("\x1b&l0E");
  out.write("\x1b&a0L");
  out.printf("\x1b*t%dR", static_cast<int>(header.HWResolution[0]));
  out.printf("\x1b*r%dS", static_cast<int>(header.cupsWidth));
  out.printf("\x1b*r%dT", static_cast<int>(header.cupsHeight));
  out.write("\x1b&a0H");
  writeVerticalStart(run);
  if (job.colorPlanes > 1) writeColorConfiguration(out);
  out.write("\x1b*r1A");
  // Methods the printer does not know would turn rows into garbage: send those uncompressed.
  unsigned method = header.cupsCompression;
  // A header method above 3 still sends the mode command below, with 0.
  page.method = method <= 3 ? static_cast<int>(method) : 0;
  if (method != 0) out.printf("\x1b*b%dM", page.method);

  page.blankRows = 0;
  // One bit per pixel, rounded up: 1001 pixels give 126 bytes.
  page.planeBytes = (header.cupsWidth + 7) / 8;
  size_t line = header.cupsBytesPerLine;
  // Both row buffers hold cupsBytesPerLine bytes, the count sendPageRows reads into rowInput.
  page.rowBuffer.assign(line, 0);
  if (header.cupsBitsPerColor == 8) {
    page.contoneBuffer.assign(line, 0);
    // Error rows for halftoning are kept only for 8-bit monochrome pages.
    if (job.colorPlanes == 1) page.errors.reset(static_cast<int>(header.cupsWidth), 1);
  }
  if (page.planeDepth > 1) page.planeBuffer.assign(page.planeBytes * static_cast<size_t>(page.planeDepth), 0);
  // Sized for the longer of a raw line and a packed plane, since transfers of either length are
  // compressed into it.
  if (page.method != 0) page.packBuffer.assign(compressedBound(std::max(line, page.planeBytes)), 0);
  // Two seed rows, one for each plane index writeRasterTransfer may be given.
  if (page.method == 3) page.seedRows.assign(2, {});
  unsigned resolution = header.HWResolution[0];
  // The tone table is rebuilt only at these three resolutions; at any other, run.halftone is left
  // as it was.
  if (header.cupsBitsPerColor == 8 && (resolution == 150 || resolution == 300 || resolution == 600))
    buildToneTable(run.halftone, 1.0f, 1.0f);
}

uint8_t *rowInput(RasterPage &page) {
  // 8-bit rows are read into contoneBuffer to be halftoned; every other depth lands directly in
  // rowBuffer, where sendRasterRow reads it.
  return page.header.cupsBitsPerColor == 8 ? page.contoneBuffer.data() : page.rowBuffer.data();
}

void writeRasterTransfer(FdWriter &out, RasterPage &page, const uint8_t *data, size_t size, char letter,
                         int plane) {
  const uint8_t *body = data;
  size_t bodySize = size;
  // The count in the transfer command is the size of the body actually sent, compressed or not.
  switch (page.method) {
    case 1:
      bodySize = compressRunLength(data, size, page.packBuffer.data());
      body = page.packBuffer.data();
      break;
    case 2:
      bodySize = compressPackBits(data, size, page.packBuffer.data());
      body = page.packBuffer.data();
      break;
    case 3: {
      std::vector<uint8_t> &seed = page.seedRows[static_cast<size_t>(plane)];
      // A seed of another length is replaced by zeros of this length, so the first row after a
      // size change is coded against a blank row.
      if (seed.size() != size) seed.assign(size, 0);
      bodySize = compressDeltaRow(data, seed.data(), size, page.packBuffer.data());
      body = page.packBuffer.data();
      // After coding, the seed takes the uncompressed row, ready for the next transfer on this
      // plane.
      std::memcpy(seed.data(), data, size);
      break;
    }
    default:
      break;
  }
  out.printf("\x1b*b%zu%c", bodySize, letter);
  out.write(reinterpret_cast<const char *>(body), bodySize);
}

void sendRasterRow(RasterRun &run, RasterPage &page) {
  FdWriter &out = run.out;
  if (page.blankRows > 0) {
    // Pending blank rows go out as one skip ahead of this row, so the row lands at its own
    // vertical position.
    out.printf("\x1b*b%dY", page.blankRows);
    page.blankRows = 0;
    for (auto &seed : page.seedRows) std::fill(seed.begin(), seed.end(), 0);  // a skip zeroes the seed rows
  }
  size_t n = page.planeBytes;
  // Monochrome pages have one plane; the slices serve the planes of a multi-plane layout.
  int planes = run.job.colorPlanes;
  for (int i = 0; i < planes; ++i) {
    // The row is split into equal slices, multiplying before dividing: 300 bytes over 3 planes
    // start at 0, 100 and 200.
    const uint8_t *slice = page.rowBuffer.data() + page.header.cupsBytesPerLine * static_cast<size_t>(i) / planes;
    if (page.planeDepth == 1) {
      writeRasterTransfer(out, page, slice, n, 'W', 0);
    } else {
      uint8_t *first = page.planeBuffer.data(), *second = first + n;
      splitBitPlanes(slice, page.header.cupsBytesPerLine / planes, first, second, n);
      writeRasterTransfer(out, page, first, n, 'V', 0);
      // Only the last plane of the last slice uses W, which ends the row; every earlier transfer
      // in the row uses V.
      writeRasterTransfer(out, page, second, n, i == planes - 1 ? 'W' : 'V', 1);
    }
  }
}

void convertRow(RasterRun &run, RasterPage &page, unsigned y) {
  const cups_page_header2_t &h = page.header;
  if (run.job.colorPlanes > 1) {
    // Colour goes out as 24-bit rows, blank or not; other colour depths are not printed.
    if (h.cupsBitsPerColor == 8)
      writeRasterTransfer(run.out, page, page.contoneBuffer.data(), h.cupsBytesPerLine, 'W', 0);
    return;
  }
  size_t checkBytes = h.cupsBytesPerLine;
  // 8-bit monochrome: row y is halftoned in place and packed to one bit per pixel into rowBuffer,
  // so only planeBytes bytes of it count.
  if (h.cupsBitsPerColor == 8) {
    halftoneRow(run.halftone, page.errors, page.contoneBuffer.data(), static_cast<int>(h.cupsWidth), 0,
                static_cast<int>(y));
    packBits(page.contoneBuffer.data(), page.rowBuffer.data(), h.cupsWidth);
    checkBytes = page.planeBytes;
  }
  // Blank rows are only counted here; sendRasterRow sends them as a single skip before the next
  // row that has ink.
  if (allZero(page.rowBuffer.data(), checkBytes))
    ++page.blankRows;
  else
    sendRasterRow(run, page);
}

RowsEnd sendPageRows(RasterRun &run, RasterPage &page, const std::function<bool(uint8_t *, unsigned)> &readRow) {
  const cups_page_header2_t &h = page.header;
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    // The percentage is computed in 64 bits: row 128 of 1000 reports 12%.
    if (y % 128 == 0)
      std::fprintf(stderr, "INFO: Printing page %d, %d%% complete...\n", run.job.pageNumber,
                   static_cast<int>(uint64_t{y} * 100 / h.cupsHeight));
    // A failed read is reported as a cancellation when the flag is set, because the handler
    // interrupts a blocked read.
    if (!readRow(rowInput(page), h.cupsBytesPerLine)) return cancelRequested() ? RowsEnd::Cancelled : RowsEnd::ShortRead;
    convertRow(run, page, y);
    // Checked after each converted row, so a cancellation stops the page at a row boundary.
    if (cancelRequested()) return RowsEnd::Cancelled;
  }
  return RowsEnd::Complete;
}

void endRasterPage(RasterRun &run, RasterPage &page) {
  FdWriter &out = run.out;
  out.write("\x1b*rC");
  if (run.job.duplexOn && run.job.pageNumber % 2 == 1)
    out.write("\x1b&a0G");  // the other side of the sheet, no form feed
  else
    out.write("\f");
  // Flushed while SIGTERM still only sets the flag; then the handler is dropped, and assigning a
  // fresh RasterPage releases every buffer.
  out.flush();
  ignoreCancel();
  page = RasterPage{};
}

void cancelRasterJob(RasterRun &run, RasterPage &page) {
  static const char kZeros[600] = {};
  // The 600 zero bytes go out first, then the page end with its flush, and only then the reset
  // command and a final flush.
  run.out.write(kZeros, sizeof kZeros);
  endRasterPage(run, page);
  run.out.write("\x1b" "E");
  run.out.flush();
}
