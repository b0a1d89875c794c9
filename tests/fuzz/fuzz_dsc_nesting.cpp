// The tracker of embedded documents and counted data over arbitrary documents, split into
// pieces of a size the first byte picks: the view must not depend on where the pieces end,
// must keep every byte it does not blank, and feeding must follow the same course. A second
// pass told the first one's open claims (the data's end and the void openings) must follow the
// same course in pieces, never reopen a voided claim, and never let counted bytes run on.
#include "psfilter/dsc_nesting.h"

#include <algorithm>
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

  DscClaims claims;
  claims.dataEnd = text.size();
  claims.falseOpenings = whole.unfinishedClaims();
  std::sort(claims.falseOpenings.begin(), claims.falseOpenings.end());
  DscNesting bounded(&claims, 0), boundedInPieces(&claims, 0);
  const std::string boundedView = bounded.searchView(text);
  std::string boundedJoined;
  for (size_t at = 0; at < text.size(); at += piece) boundedJoined += boundedInPieces.searchView(text.substr(at, piece));
  if (boundedJoined != boundedView || bounded.unfinishedClaims() != boundedInPieces.unfinishedClaims()) __builtin_trap();
  for (uint64_t offset : bounded.unfinishedClaims())
    if (std::binary_search(claims.falseOpenings.begin(), claims.falseOpenings.end(), offset)) __builtin_trap();
  // Counted bytes end with the data at the latest: the end of the data is never embedded.
  bounded.feed("\n%%Page: 9 9\n");
  if (bounded.embedded() && bounded.unfinishedClaims().empty()) __builtin_trap();
  return 0;
}
