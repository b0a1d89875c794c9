// The tracker of embedded documents and counted data over arbitrary documents, split into
// pieces of a size the first byte picks: the view must not depend on where the pieces end,
// must keep every byte it does not blank, and feeding must follow the same course.
#include "psfilter/dsc_nesting.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
  DscNesting whole, inPieces, fed;
  const std::string view = whole.searchView(text);
  std::string joined;
  for (size_t at = 0; at < text.size(); at += piece) {
    const std::string_view part = text.substr(at, piece);
    joined += inPieces.searchView(part);
    fed.feed(part);
    if (fed.embedded() != inPieces.embedded()) __builtin_trap();
  }
  if (view.size() != text.size() || joined != view || whole.embedded() != inPieces.embedded()) __builtin_trap();
  for (size_t i = 0; i < text.size(); ++i)
    if (view[i] != '\0' && view[i] != text[i]) __builtin_trap();
  return 0;
}
