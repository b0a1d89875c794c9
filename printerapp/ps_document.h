// A compact DSC PostScript document made of raster pages: one level 3 image per page, its rows
// deflated and ASCII85-encoded, in the structure that CUPS's PostScript pre-filter writes and
// tavfilter's rewriting expects (comments, prolog, setup with the PPD's feature code, pages,
// trailer).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Receives the document text as it is made.
struct TextSink {
  virtual ~TextSink() = default;
  virtual void write(std::string_view text) = 0;
};

struct PsDocumentInfo {
  std::string title;
  std::string user;
};

class PsDocumentWriter {
 public:
  PsDocumentWriter(TextSink &sink, PsDocumentInfo info);
  ~PsDocumentWriter();
  PsDocumentWriter(const PsDocumentWriter &) = delete;
  PsDocumentWriter &operator=(const PsDocumentWriter &) = delete;

  // A page of width x height pixels with 1 (grey, 0 black) or 3 (RGB) 8-bit components, placed
  // on a page of pageWidth x pageLength points.
  void beginPage(unsigned width, unsigned height, unsigned components, double pageWidth, double pageLength);
  void writeRow(const uint8_t *row);  // width * components bytes
  void endPage();
  // The trailer with the page count; the writer takes no more pages after it.
  void finish();

  int pages() const { return pages_; }

 private:
  void deflateInto(const uint8_t *data, size_t size, int flush);
  void emitAscii85(const uint8_t *data, size_t size, bool last);

  TextSink &sink_;
  PsDocumentInfo info_;
  int pages_ = 0;
  bool inPage_ = false;
  bool finished_ = false;
  size_t rowBytes_ = 0;
  unsigned rowsLeft_ = 0;
  z_stream zs_{};
  std::string pending_;  // bytes waiting for a full ASCII85 group
  std::string line_;     // the ASCII85 line being built
};

// Escapes text for a DSC comment value or a PostScript string: parentheses and backslashes
// escaped, control bytes and bytes above 126 in octal.
std::string postScriptString(std::string_view text);
