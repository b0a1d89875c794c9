// The universal exit (ESC "%-12345X") inside the document body: a printer leaves PostScript
// there and reads PJL, so a document could end its own job and hold, account or name what
// follows as it likes. Inside the body the escape byte of every such sequence becomes a blank;
// the job-control end that follows the document's last "%%EOF" keeps its sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class UelGuard {
 public:
  // Follows the spool as written, piece by piece from offset 0; body: the piece lies in the
  // document (from its "%!PS-Adobe" line on). Returns the piece as it is to be written (in
  // scratch when something was blanked). A sequence cut by the piece's end counts whole.
  std::string_view piece(std::string_view bytes, bool body, std::string &scratch);
  // The document's own "%%EOF" line was just passed: sequences after it may be its job-control end.
  void documentEnded();
  // The escape bytes to put back once the whole spool is written: the sequences after the last
  // "%%EOF" (a few at most).
  const std::vector<uint64_t> &restore() const { return afterEnd_; }
  // Sequences made harmless for good.
  uint64_t neutralised() const { return count_ - afterEnd_.size(); }

 private:
  static constexpr size_t kKeptAfterEnd = 16;
  uint64_t offset_ = 0;  // offset of the next byte
  bool ended_ = false;   // a "%%EOF" of the document has been passed
  uint64_t count_ = 0;
  std::vector<uint64_t> afterEnd_;
};
