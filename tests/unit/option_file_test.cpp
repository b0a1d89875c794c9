#include "common/job_host.h"
#include "common/option_file.h"

#include "common/fatal.h"
#include "support/run_program.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(OptionFile, ASnapshotAnswersAsTheFileDidWhenItWasTaken) {
  ScratchDir dir;
  const std::string content = "JAS_enabled=ON\nJAS_enabled=OFF\nBlank=ON \nTvManagment=12;34\nCustomJobName=\n"
                              "A==b\n==Lead=x\nSemis=;;;\nNoEquals\nPrivatePrint=1\nAccessCode=abc\nLast=tail";
  dir.write("u/q.cfg", content);
  OptionFile live{"u", "q", dir.path, nullptr};
  OptionFile snapped = live;
  takeOptionFileSnapshot(snapped, cupsProgramHost());
  const char *names[] = {"JAS_enabled", "Blank", "TvManagment", "CustomJobName", "A", "Lead", "Semis",
                         "NoEquals", "PrivatePrint", "AccessCode", "Last", "Missing"};
  for (const char *name : names) EXPECT_EQ(readOptionFileValue(snapped, name), readOptionFileValue(live, name)) << name;
  // The tools rewrite the file while the job runs: the job keeps deciding from its reading.
  dir.write("u/q.cfg", "PrivatePrint=1\n");
  EXPECT_EQ(readOptionFileValue(live, "AccessCode"), std::nullopt);
  EXPECT_EQ(readOptionFileValue(snapped, "AccessCode"), "abc");
  OptionFile copy = snapped;  // copies share the reading
  EXPECT_EQ(readOptionFileValue(copy, "AccessCode"), "abc");

  // No file: an empty reading. A file that cannot be read ends the job when it is read.
  OptionFile none{"u", "other", dir.path, nullptr};
  takeOptionFileSnapshot(none, cupsProgramHost());
  EXPECT_EQ(readOptionFileValue(none, "A"), std::nullopt);
  std::filesystem::create_directories(dir.file("u/dir.cfg"));
  OptionFile unreadable{"u", "dir", dir.path, nullptr};
  EXPECT_THROW(takeOptionFileSnapshot(unreadable, cupsProgramHost()), FatalError);
}

// The file itself, owned by root, the user it is named after, or lp; nothing else is read, by
// lookups and snapshots alike.
TEST(OptionFile, OnlyTheFileItselfOfRootItsUserOrLpIsRead) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to give files away";
  ScratchDir dir;
  const std::string path = dir.write("daemon/Office.cfg", "A=1\n");
  const std::string other = dir.write("nobody/Office.cfg", "A=2\n");
  const std::vector<std::pair<const char *, bool>> owners = {
      {"root", true}, {"lp", true}, {"daemon", true}, {"nobody", false}};
  for (const auto &[owner, read] : owners) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(chown(path.c_str(), getpwnam(owner)->pw_uid, 0), 0);
    OptionFile file{"daemon", "Office", dir.path, nullptr};
    if (read) {
      EXPECT_EQ(lookupOptionFile(path, "A"), "1");
      takeOptionFileSnapshot(file, cupsProgramHost());
      EXPECT_EQ(readOptionFileValue(file, "A"), "1");
    } else {
      EXPECT_THROW(lookupOptionFile(path, "A"), FatalError);
      EXPECT_THROW(takeOptionFileSnapshot(file, cupsProgramHost()), FatalError);
    }
  }
  // A link in its place, even to a file of the right owner, is never followed.
  ASSERT_EQ(chown(other.c_str(), 0, 0), 0);
  std::filesystem::remove(path);
  std::filesystem::create_symlink(other, path);
  try {
    lookupOptionFile(path, "A");
    ADD_FAILURE() << "a link was followed";
  } catch (const FatalError &error) {
    EXPECT_NE(std::string(error.what()).find(path + ": it is a symbolic link"), std::string::npos) << error.what();
  }
  EXPECT_EQ(optionFileUser("/srv/opts/alice/Office.cfg"), "alice");
  EXPECT_EQ(optionFileUser("Office.cfg"), "");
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
  const OptionFile file = optionFileOf("bob", "Lab");
  EXPECT_EQ(readOptionFileValue(file, "TvManagment"), "12");
  EXPECT_EQ(readOptionFileValue(file, "X"), std::nullopt);
  unsetenv("TAVOLEN_OPTION_ROOT");
}

// Over-long lines hold only their first kSettingsLineBytes bytes; the rest up to the line end is
// skipped, never read as a line of its own, and the lines after it are still found.
TEST(OptionFile, LinesAreBoundedAndTheirRestSkipped) {
  ScratchDir dir;
  const std::string big(10 << 20, 'v');
  const std::string junk = "Junk=" + std::string(kSettingsLineBytes - 5, 'a');  // exactly the bound
  std::string path = dir.write("big.cfg", junk + "Evil=1\n" + "Junk2=" + big + "\nKey=v\nBig=" + big +
                                              "\nTail=" + big);
  EXPECT_EQ(lookupOptionFile(path, "Evil"), std::nullopt);
  EXPECT_EQ(lookupOptionFile(path, "Key"), "v");
  auto value = lookupOptionFile(path, "Big");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, big.substr(0, kSettingsLineBytes - 4));
  value = lookupOptionFile(path, "Tail");  // the last line, without a line end
  ASSERT_TRUE(value);
  EXPECT_EQ(value->size(), kSettingsLineBytes - 5);
  // Lines that straddle the reader's blocks read whole.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "K" + std::to_string(i) + "=" + std::string(i % 37, 'x') + std::to_string(i) + "\n";
  path = dir.write("many.cfg", many);
  for (int i : {0, 1, 977, 1500, 2999, 4999})
    EXPECT_EQ(lookupOptionFile(path, "K" + std::to_string(i)), std::string(i % 37, 'x') + std::to_string(i)) << i;
}

// A settings file that is there but cannot be read as one is refused: the printer option file
// ends the job with the cause, a missing one is simply absent.
TEST(OptionFile, FilesThatAreNotRegularAreRefused) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("dir.cfg"));
  ASSERT_EQ(mkfifo(dir.file("fifo.cfg").c_str(), 0600), 0);  // no writer: opening must not wait
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.cfg"));
  // Settings files are followed through a link; option files never are.
  const std::string link = "it is a symbolic link, which is never followed (put the file itself there)";
  const struct {
    std::string path, cause, optionCause;
  } refused[] = {
      {dir.file("dir.cfg"), "Is a directory", "Is a directory"},
      {dir.file("fifo.cfg"), "Not a regular file", "Not a regular file"},
      {dir.file("zero.cfg"), "Not a regular file", link},
      {"/dev/zero", "Not a regular file", "Not a regular file"},
  };
  for (const auto &[path, cause, optionCause] : refused) {
    std::string problem;
    EXPECT_EQ(lookupSettingsFile(path, "A", problem), std::nullopt) << path;
    EXPECT_EQ(problem, cause) << path;
    try {
      lookupOptionFile(path, "A");
      ADD_FAILURE() << path << " was read";
    } catch (const FatalError &error) {
      EXPECT_STREQ(error.what(), ("ERROR: Unable to read printer option file " + path + ": " + optionCause + "\n").c_str());
      EXPECT_EQ(error.status, 1);
    }
  }
  dir.write("file", "A=1\n");
  for (const std::string &missing : {dir.file("none.cfg"), dir.file("none/q.cfg"), dir.file("file/q.cfg")}) {
    std::string problem = "stale";
    EXPECT_EQ(lookupSettingsFile(missing, "A", problem), std::nullopt) << missing;
    EXPECT_EQ(problem, "") << missing;
    EXPECT_EQ(lookupOptionFile(missing, "A"), std::nullopt) << missing;
  }
}

}  // namespace
