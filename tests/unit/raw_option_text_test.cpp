#include "common/raw_option_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(RawOptionValue, EndsAtAnUnescapedBlankAndKeepsToTheLimit) {
  using namespace std::string_literals;
  struct Case { std::string text; size_t size; std::string value; };
  const Case cases[] = {
      {"Top\\ Secret Other=1", 64, "Top Secret"},
      {"a\\\\b c", 64, "a\\b"},
      {"tail\\", 64, "tail"},       // a backslash with nothing after it
      {" leading", 64, ""},
      {"abcdef", 4, "abc"},         // size counts the terminator the printer tools expect
      {"ab\\ cd", 4, "ab "},        // an escaped byte counts once
      {"abc", 0, ""},
      {"a\0b c"s, 64, "a\0b"s},     // a zero byte is data
  };
  for (const Case &c : cases) EXPECT_EQ(rawOptionValue(c.text, c.size), c.value) << c.text;
}

}  // namespace
