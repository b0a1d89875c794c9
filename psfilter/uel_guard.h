// The universal exit (ESC "%-12345X") anywhere in the document: a printer leaves PostScript
// there and reads PJL, so a document could end its own job and hold, account or name what
// follows as it likes. The escape byte of every such sequence becomes a blank, wherever it
// sits: in the job-control lines ahead of the document (but for the one that opens the spool,
// which the header pass drops), in the document, and after its last "%%EOF" (the end of the
// printer job is the filter's own).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class UelGuard {
 public:
  // Follows the spool as written, piece by piece from offset 0. Returns the piece as it is to be
  // written (in scratch when something was blanked). A sequence cut by the piece's end counts whole.
  std::string_view piece(std::string_view bytes, std::string &scratch);
  // The document's own "%%EOF" line was just passed: what follows may be the job-control end.
  void documentEnded() { afterEnd_ = 0; }
  // Sequences blanked since the last "%%EOF" (all of them when there was none).
  uint64_t afterEnd() const { return afterEnd_; }
  // Sequences blanked before the last "%%EOF": the document's own.
  uint64_t inDocument() const { return count_ - afterEnd_; }

 private:
  uint64_t offset_ = 0;  // of the next byte
  uint64_t count_ = 0;
  uint64_t afterEnd_ = 0;
};
