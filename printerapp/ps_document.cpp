/*
 * Builds a DSC PostScript document of raster pages and writes it to a TextSink as it goes. The
 * constructor writes the header comments. Each beginPage writes the page setup and an image
 * dictionary that reads currentfile through ASCII85 and Flate. writeRow deflates each row, and the
 * deflated bytes are ASCII85-encoded into blank-led text lines. endPage pads any missing rows and
 * closes the stream, and finish writes the trailer with the page count. Calls must run as
 * beginPage, writeRow, endPage per page, then finish; beginPage throws while a page is open or
 * after finish.
 */
#include "printerapp/ps_document.h"

#include <cstdio>
#include <stdexcept>

namespace {

// A line is written once it holds this many characters, its leading blank included, plus a
// newline.
constexpr size_t kLineChars = 75;

// Output beyond 127 characters is cut off by snprintf.
std::string format(const char *fmt, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

}  // namespace

// For example "a(b" becomes "a\(b" and a newline byte becomes "\012".
std::string postScriptString(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

PsDocumentWriter::PsDocumentWriter(TextSink &sink, PsDocumentInfo info) : sink_(sink), info_(std::move(info)) {
  sink_.write("%!PS-Adobe-3.0\n");
  sink_.write("%%Title: " + postScriptString(info_.title) + "\n");
  sink_.write("%%Creator: tavolen-printer-app\n");
  sink_.write("%%For: (" + postScriptString(info_.user) + ")\n");
  sink_.write("%%LanguageLevel: 3\n%%Pages: (atend)\n%%EndComments\n");
  sink_.write("%%BeginProlog\n%%EndProlog\n");
  sink_.write("%%BeginSetup\n%%EndSetup\n");
}

PsDocumentWriter::~PsDocumentWriter() {
  if (inPage_) deflateEnd(&zs_);
}

void PsDocumentWriter::beginPage(unsigned width, unsigned height, unsigned components, double pageWidth,
                                 double pageLength) {
  if (finished_ || inPage_) throw std::logic_error("page out of order");
  ++pages_;
  inPage_ = true;
  // For example, width 2550 with 3 components gives 7650 bytes per row.
  rowBytes_ = static_cast<size_t>(width) * components;
  rowsLeft_ = height;
  char text[512];
  std::snprintf(text, sizeof text, "%%%%Page: %d %d\n%%%%PageBoundingBox: 0 0 %.0f %.0f\n", pages_, pages_, pageWidth,
                pageLength);
  sink_.write(text);
  sink_.write("%%BeginPageSetup\n%%EndPageSetup\n");
  sink_.write("gsave\n");
  // The scale maps the unit square onto the page, and the ImageMatrix below maps the pixels into
  // that square with its y flipped, so row 0 lands at the top.
  sink_.write(format("%.4f %.4f scale\n", pageWidth, pageLength));
  sink_.write(components == 3 ? "/DeviceRGB setcolorspace\n" : "/DeviceGray setcolorspace\n");
  std::snprintf(text, sizeof text,
                "<< /ImageType 1 /Width %u /Height %u /BitsPerComponent 8 /Decode [%s]\n"
                "   /ImageMatrix [%u 0 0 -%u 0 %u]\n"
                "   /DataSource currentfile /ASCII85Decode filter /FlateDecode filter >> image\n",
                width, height, components == 3 ? "0 1 0 1 0 1" : "0 1", width, height, height);
  sink_.write(text);
  zs_ = z_stream{};
  // zs_ is live from here until endPage, which is why the destructor ends it only while inPage_ is
  // set.
  if (deflateInit(&zs_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  // A page of no rows can take no writeRow, so it is closed at once.
  if (height == 0) endPage();
}

void PsDocumentWriter::writeRow(const uint8_t *row) {
  // Rows past the page's height are dropped.
  if (!inPage_ || rowsLeft_ == 0) return;
  deflateInto(row, rowBytes_, Z_NO_FLUSH);
  --rowsLeft_;
}

void PsDocumentWriter::endPage() {
  if (!inPage_) return;
  // Rows the page never got are white.
  std::string white(rowBytes_, '\xff');
  while (rowsLeft_ > 0) {
    // 0xff is full light for both grey and RGB under the Decode arrays given.
    deflateInto(reinterpret_cast<const uint8_t *>(white.data()), rowBytes_, Z_NO_FLUSH);
    --rowsLeft_;
  }
  deflateInto(nullptr, 0, Z_FINISH);
  deflateEnd(&zs_);
  emitAscii85(nullptr, 0, true);
  inPage_ = false;
  sink_.write("grestore\nshowpage\n");
}

void PsDocumentWriter::finish() {
  if (finished_) return;
  endPage();
  finished_ = true;
  char text[64];
  std::snprintf(text, sizeof text, "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages_);
  sink_.write(text);
}

void PsDocumentWriter::deflateInto(const uint8_t *data, size_t size, int flush) {
  uint8_t out[16384];
  zs_.next_in = const_cast<Bytef *>(data);
  zs_.avail_in = static_cast<uInt>(size);
  int status;
  do {
    zs_.next_out = out;
    zs_.avail_out = sizeof out;
    status = deflate(&zs_, flush);
    if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    emitAscii85(out, sizeof out - zs_.avail_out, false);
  } while (zs_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

// ASCII85 in lines that start with a blank: the decoder skips it, and no data line can then
// begin with "%", which a DSC reader would take for a comment.
void PsDocumentWriter::emitAscii85(const uint8_t *data, size_t size, bool last) {
  // Bytes short of a 4-byte group stay in pending_ across calls until more arrive or the stream
  // ends.
  pending_.append(reinterpret_cast<const char *>(data), size);
  size_t pos = 0;
  auto put = [this](const char *chars, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (line_.empty()) line_ = " ";
      line_ += chars[i];
      if (line_.size() >= kLineChars) {
        line_ += '\n';
        sink_.write(line_);
        line_.clear();
      }
    }
  };
  while (pending_.size() - pos >= 4) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | static_cast<uint8_t>(pending_[pos + i]);
    pos += 4;
    if (word == 0) {
      put("z", 1);
      continue;
    }
    char group[5];
    // Base-85 digits are filled from the last position backwards, so the most significant digit
    // comes first.
    for (int i = 4; i >= 0; --i) {
      group[i] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    put(group, 5);
  }
  pending_.erase(0, pos);
  if (!last) return;
  if (!pending_.empty()) {
    size_t n = pending_.size();
    uint32_t word = 0;
    // A short final group is padded with zero bytes and only n + 1 of its digits are written, for
    // example 3 characters for 2 leftover bytes.
    for (size_t i = 0; i < 4; ++i) word = (word << 8) | (i < n ? static_cast<uint8_t>(pending_[i]) : 0u);
    char group[5];
    for (int i = 4; i >= 0; --i) {
      group[i] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    put(group, n + 1);
    pending_.clear();
  }
  // The end marker stays whole on its line.
  if (line_.empty()) line_ = " ";
  // The marker is appended without the length check, so this line may run past kLineChars.
  line_ += "~>\n";
  {
    sink_.write(line_);
    line_.clear();
  }
}
