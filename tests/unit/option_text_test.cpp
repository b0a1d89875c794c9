// Reading single values from the raw option string.
#include "rasterfilter/option_text.h"
#include "rasterfilter/raster_option_file.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionText, Values) {
  struct Case {
    const char *options, *name;
    size_t size;
    const char *expected;
  } cases[] = {
      {"xCaHr=5 CaHr=7", "CaHr", 256, "5"},  // the first "NAME=" wins, even inside a longer key
      {"JobName=My\\ report copies=2", "JobName", 1024, "My report"},
      {"JobName=a\\\\b c", "JobName", 1024, "a\\b"},
      {"JobName=abcdefgh", "JobName", 5, "abcd"},
      {"Other=1", "JobName", 1024, ""},
      {"JobName", "JobName", 1024, ""},
      {"JobNameX JobName=z", "JobName", 1024, "z"},
      {"A=1 TvManagment=MG1234", "TvManagment", 1024, "MG1234"},
  };
  for (const Case &c : cases) EXPECT_EQ(readOptionText(c.options, c.name, c.size), c.expected) << c.options;
}

TEST(OptionText, Numbers) {
  EXPECT_FLOAT_EQ(readOptionNumber("Cast=-0.006 CaHr=2.5", "CaHr"), 2.5f);
  EXPECT_FLOAT_EQ(readOptionNumber("Cast=-0.006", "Cast"), -0.006f);
  EXPECT_EQ(readOptionNumber("Cast=abc", "Cast"), 0.0f);
  EXPECT_EQ(readOptionNumber("", "Cast"), 0.0f);
}

TEST(RasterOptionFile, QueueFromPpdPath) {
  EXPECT_EQ(queueFromPpdPath("/etc/cups/ppd/Office-1.ppd"), "Office-1");
  EXPECT_EQ(queueFromPpdPath("/etc/cups/ppd/Floor.2.ppd"), "Floor");
  EXPECT_EQ(queueFromPpdPath("plain"), "plain");
  EXPECT_EQ(queueFromPpdPath("/a/b/"), "");
  EXPECT_EQ(queueFromPpdPath("/" + std::string(300, 'q')).size(), 255u);
}

}  // namespace
