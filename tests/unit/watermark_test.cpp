#include "psfilter/watermark.h"

#include <gtest/gtest.h>

namespace {

TEST(Latin1FromUtf8, KeepsLatin1AndMarksTheRest) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Top Secret", "Top Secret"},
      {"F\xc3\xbcr M\xc3\xbcller", "F\xfcr M\xfcller"},
      {"\xc2\xa0\xc3\xbf", "\xa0\xff"},                  // the first and last of the upper half
      {"\xe2\x82\xac 5", "? 5"},                         // euro sign: outside Latin-1
      {"\xf0\x9f\x98\x80!", "?!"},                       // four-byte character
      {"\xc5\x81\xc3\xb3" "d\xc5\xba", "?\xf3" "d?"},       // Polish letters outside Latin-1
      {"a\xfc" "b", "a?b"},                              // a stray Latin-1 byte
      {"\xc0\xaf", "??"},                                // overlong form of "/"
      {"\xed\xa0\x80x", "???x"},                         // surrogate
      {"\xc3(", "?("},                                   // lead byte without its continuation
      {"ab\xe2\x82", "ab"},                              // a character cut by the byte limit
      {"ab\xe2", "ab"},
  };
  for (const auto &[utf8, latin1] : cases) EXPECT_EQ(latin1FromUtf8(utf8), latin1) << utf8;
}

}  // namespace
