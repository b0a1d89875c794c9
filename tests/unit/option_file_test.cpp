#include "common/option_file.h"
#include "support/run_program.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

TEST(OptionFile, LooksUpValuesByTheFileRules) {
  ScratchDir dir;
  std::string path = dir.write("u/q.cfg",
                               "JAS_enabled=ON\nJAS_enabled=OFF\nLower=on\nBlank=ON \n#Hidden=1\n"
                               "TvManagment=12;34\nCustomJobName=\nA==b\n==Lead=x\nSemis=;;;\n"
                               "NoEquals\nLast=tail");
  const std::vector<std::pair<const char *, std::optional<std::string>>> cases = {
      {"JAS_enabled", "ON"},      // first match wins
      {"Lower", "on"},
      {"Blank", "ON "},
      {"Hidden", std::nullopt},   // "#Hidden" is a different name
      {"#Hidden", "1"},
      {"TvManagment", "12;34"},   // whole value; callers cut
      {"CustomJobName", std::nullopt},
      {"A", "=b"},
      {"Lead", "x"},              // leading "=" skipped
      {"NoEquals", std::nullopt},
      {"Last", "tail"},           // last line without a line end
      {"Missing", std::nullopt},
  };
  for (const auto &[name, expected] : cases) EXPECT_EQ(lookupOptionFile(path, name), expected) << name;
  EXPECT_EQ(lookupOptionFile(dir.file("none.cfg"), "A"), std::nullopt);
}

TEST(OptionFile, CutsAtTheFirstNonEmptySemicolonPiece) {
  EXPECT_EQ(firstSemicolonPiece("12;34"), "12");
  EXPECT_EQ(firstSemicolonPiece(";;ab;c"), "ab");
  EXPECT_EQ(firstSemicolonPiece(";;;"), std::nullopt);
}

TEST(OptionFile, PathStaysInsideTheRoot) {
  setenv("TAVOLEN_OPTION_ROOT", "/srv/opts", 1);
  EXPECT_EQ(optionFilePath("alice", "Office"), "/srv/opts/alice/Office.cfg");
  for (const char *bad : {"", ".", "..", "a/b", "../x"}) {
    EXPECT_EQ(optionFilePath(bad, "Office"), std::nullopt) << bad;
    EXPECT_EQ(optionFilePath("alice", bad), std::nullopt) << bad;
  }
  EXPECT_EQ(optionFilePath(std::string(300, 'u'), "q"), std::nullopt);
  unsetenv("TAVOLEN_OPTION_ROOT");
  EXPECT_EQ(optionFilePath("alice", "Office"), "/usr/share/tavolen/alice/Office.cfg");
}

TEST(OptionFile, ReadOptionFileValueUsesUserAndQueueFromArguments) {
  ScratchDir dir;
  dir.write("bob/Lab.cfg", "TvManagment=12;34\nX=;\n");
  setenv("TAVOLEN_OPTION_ROOT", dir.path.c_str(), 1);
  char *argv[] = {const_cast<char *>("Lab"), const_cast<char *>("1"), const_cast<char *>("bob"), nullptr};
  EXPECT_EQ(readOptionFileValue(argv, "TvManagment"), "12");
  EXPECT_EQ(readOptionFileValue(argv, "X"), std::nullopt);
  unsetenv("TAVOLEN_OPTION_ROOT");
}

TEST(OptionFile, HandlesMegabyteLines) {
  ScratchDir dir;
  std::string big(1 << 20, 'v');
  std::string path = dir.write("big.cfg", "Junk=" + big + "\nKey=" + big + "\n");
  auto value = lookupOptionFile(path, "Key");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->size(), big.size());
}

}  // namespace
