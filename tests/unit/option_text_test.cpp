// Reading single values from the raw option string.
#include "rasterfilter/option_text.h"
#include "rasterfilter/raster_option_file.h"

#include <gtest/gtest.h>
#include <iterator>
#include <random>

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

// Secrets are found as the filter finds its options: split as cupsParseOptions splits them,
// names compared without regard to case.
TEST(OptionText, MaskSecretOptions) {
  struct Case {
    const char *options, *expected;
  } cases[] = {
      {"TvUserLoginIDValue=0011 JobName=x", "TvUserLoginIDValue=*** JobName=x"},
      {"a'=1 TvUserLoginPasswordValue=s b'=2", "a'=1 TvUserLoginPasswordValue=*** b'=2"},
      {"tvuserloginpasswordvalue=s ACCESSCODE=t", "tvuserloginpasswordvalue=*** ACCESSCODE=***"},
      {"TvUserLoginPasswordValue='x\\' y' z=1", "TvUserLoginPasswordValue=*** z=1"},
      {"UserPassword='b c',{d e},f next=1", "UserPassword=*** next=1"},
      {"UserPassword=a,'b c' next=1", "UserPassword=*** c' next=1"},
      {"a=b\\\\ AccessCode=s", "a=b\\\\ AccessCode=***"},
      {"a=b\\ AccessCode=s", "a=b\\ AccessCode=s"},  // one value: the blank is escaped
      {"x={AccessCode=s} y=1", "x={AccessCode=s} y=1"},  // inside another option's value
      {"{a=1 AccessCode=s}", "{a=1 AccessCode=***}"},
      {"AccessCode =s", "AccessCode =***"},
      {"\tAccessCode=s\vx=2", "\tAccessCode=***\vx=2"},
      {"AccessCode= x=2", "AccessCode=*** x=2"},
      {"AccessCode noTvUserLoginIDValue", "AccessCode noTvUserLoginIDValue"},  // switches hold no secret
      {"=x AccessCode=s", "=x AccessCode=***"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(maskSecretOptions(c.options), c.expected) << c.options;
  EXPECT_EQ(maskSecretOptions(std::string_view("a=1\0AccessCode=s", 16)), "a=1");
}

// The masking's own split must agree with cupsParseOptions, or it hides the whole string: over
// strings built from the bytes that steer the parser, it never has to.
TEST(OptionText, MaskSplitsAsCupsParseOptions) {
  const char *const pieces[] = {"a", "AccessCode", "=", "'", "\"", "\\", "{", "}", ",", " ", "\t", "no"};
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    std::string options;
    for (size_t n = rng() % 16; n > 0; --n) options += pieces[rng() % std::size(pieces)];
    EXPECT_NE(maskSecretOptions(options), "***") << options;
  }
}

TEST(RasterOptionFile, QueueFromPpdPath) {
  EXPECT_EQ(queueFromPpdPath("/etc/cups/ppd/Office-1.ppd"), "Office-1");
  EXPECT_EQ(queueFromPpdPath("/etc/cups/ppd/Floor.2.ppd"), "Floor");
  EXPECT_EQ(queueFromPpdPath("plain"), "plain");
  EXPECT_EQ(queueFromPpdPath("/a/b/"), "");
  EXPECT_EQ(queueFromPpdPath("/" + std::string(300, 'q')).size(), 255u);
}

}  // namespace
