/*
 * Checks loadRuntimeLibrary in three cases: a library that will not load, one that loads but lacks
 * the symbol the binder asks for, and libc with strlen, which binds. Each failure is logged as one
 * warning naming the library and what the job loses. Success logs nothing and leaves a callable
 * pointer.
 */
#include "common/job_host.h"
#include "common/runtime_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects log lines with a WARNING: or OTHER: prefix so the test can compare both level and text.
struct LoggedHost {
  std::vector<std::string> lines;
  JobHost host;
  LoggedHost() {
    host.log = [this](LogLevel level, std::string_view text) {
      lines.push_back((level == LogLevel::Warning ? "WARNING: " : "OTHER: ") + std::string(text));
    };
  }
};

// The one loader both run-time libraries go through: a missing library, a library without a
// needed function, and one that binds, each told to the job that needed it.
TEST(RuntimeLibrary, LoadsBindsAndTellsTheJobWhatItLoses) {
  using Strlen = decltype(&std::strlen);
  Strlen found = nullptr;
  struct Case {
    const char *soname, *symbol;
    bool loaded;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"libtav-not-there.so.9", "strlen", false,
       {"WARNING: Unable to load libtav-not-there.so.9: stored credentials cannot be read"}},
      {"libc.so.6", "tav_no_such_function", false,
       {"WARNING: libc.so.6 lacks a needed function: stored credentials cannot be read"}},
      {"libc.so.6", "strlen", true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
    LoggedHost logged;
    // Reset per case so a pointer bound in an earlier case cannot pass the check.
    found = nullptr;
    bool loaded = loadRuntimeLibrary(&logged.host, c.soname, "stored credentials cannot be read",
                                     [&](void *library) { return bindSymbol(library, c.symbol, found); });
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(logged.lines, c.lines);
    if (c.loaded) {
      ASSERT_NE(found, nullptr);
      // Calling through the bound pointer shows it is strlen: "four" gives 4.
      EXPECT_EQ(found("four"), 4u);
    }
  }
}

}  // namespace
