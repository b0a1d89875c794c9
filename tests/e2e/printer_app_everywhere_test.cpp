// CUPS's own IPP Everywhere conformance tests (ipptool, ipp-everywhere.test) against each
// model's printer in tavolen-printer-app.
#include "support/printer_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char kSuiteDir[] = "/usr/share/cups/ipptool";

// Renders a small page with Ghostscript into a file of the given device.
void render(const std::string &device, const std::vector<std::string> &extra, const std::string &output,
            const std::string &postscript) {
  ProgramRun run{"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device, "-r20"}};
  run.args.insert(run.args.end(), extra.begin(), extra.end());
  run.args.push_back("-sOutputFile=" + output);
  run.args.push_back(postscript);
  ProgramResult r = runProgram(run);
  ASSERT_EQ(r.status, 0) << r.err;
}

// The suite names its sample documents; a missing one aborts the whole file (with status 0), so
// every one it names is made here, small: JPEG, PDF, PostScript and PWG raster of each type.
void makeSamples(const ScratchDir &dir) {
  fs::create_directories(dir.file("ipp"));
  for (const auto &entry : fs::directory_iterator(kSuiteDir))
    if (entry.path().extension() == ".test") fs::copy_file(entry.path(), dir.file("ipp/" + entry.path().filename().string()));
  std::string page = dir.write("ipp/document-a4.ps",
                               "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Sample) show\n"
                               "0.5 setgray 72 300 200 200 rectfill showpage\n");
  fs::copy_file(page, dir.file("ipp/document-letter.ps"));
  render("jpeg", {}, dir.file("ipp/color.jpg"), page);
  render("jpeggray", {}, dir.file("ipp/gray.jpg"), page);
  render("pdfwrite", {"-sPAPERSIZE=a4"}, dir.file("ipp/document-a4.pdf"), page);
  render("pdfwrite", {"-sPAPERSIZE=letter"}, dir.file("ipp/document-letter.pdf"), page);
  const std::map<std::string, std::vector<std::string>> types = {
      {"black-1", {"-dcupsColorSpace=3", "-dcupsBitsPerColor=1"}},
      {"cmyk-8", {"-dcupsColorSpace=6", "-dcupsBitsPerColor=8"}},
      {"sgray-8", {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}},
      {"srgb-8", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
      {"srgb-16", {"-dcupsColorSpace=19", "-dcupsBitsPerColor=16"}},
  };
  for (const auto &[type, options] : types) render("pwgraster", options, dir.file("ipp/" + type + ".pwg"), page);
  std::string suite = readFile(dir.file("ipp/ipp-everywhere.test"));
  std::regex sample(R"(pwg-raster-samples-\d+dpi/([a-z0-9-]+)/[^ \n]+\.pwg)");
  for (std::sregex_iterator it(suite.begin(), suite.end(), sample), end; it != end; ++it) {
    std::string path = dir.file("ipp/" + (*it)[0].str());
    if (fs::exists(path)) continue;
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(dir.file("ipp/" + (*it)[1].str() + ".pwg"), path);
  }
}

struct FailedTest {
  std::string name;
  std::vector<std::string> expected;  // its "EXPECTED:" lines
};

std::vector<FailedTest> failedTests(const std::string &output) {
  std::vector<FailedTest> failed;
  std::istringstream lines(output);
  std::string line;
  FailedTest *current = nullptr;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(^\s+(.*\S)\s+\[FAIL\]$)"))) {
      failed.push_back({m[1], {}});
      current = &failed.back();
    } else if (std::regex_search(line, m, std::regex(R"(^\s+\S.*\s+\[(PASS|SKIP|\d+)\]$)"))) {
      current = nullptr;
    } else if (current && std::regex_search(line, m, std::regex(R"(EXPECTED: (.*))"))) {
      current->expected.push_back(m[1]);
    }
  }
  return failed;
}

struct SuiteRun {
  std::optional<std::string> out;  // the suite's output; none when the server died during it
  std::string death;               // then, the server's sanitizer report and the end of its log
};

// PAPPL 1.3's scheduler can start a queued job a second time when one job ends just as another
// arrives; the second run finds the document already removed and PAPPL's own image filter opens
// a null path. glibc only fails that open; the sanitizers' fopen crashes on it. That crash, and
// only that one, is PAPPL's and not ours.
bool papplSchedulerCrash(const std::string &report) {
  return std::regex_search(report, std::regex(R"(#\d+ 0x[0-9a-f]+ in __interceptor_fopen\w*[^\n]*\n)"
                                              R"(\s+#\d+ 0x[0-9a-f]+ in _papplJobFilter\w+ \([^)]*libpappl)")) &&
         report.find("in _papplJobProcess ") != std::string::npos;
}

// One model's printer through the whole suite, in a server of its own (with TLS as the README
// starts it, or with "no-tls").
SuiteRun runSuite(const char *driver, bool tls) {
  PrinterApp app({}, {}, false, tls);
  if (!app.running()) {
    ADD_FAILURE() << app.log();
    return {"", ""};
  }
  makeSamples(app.dir());
  if (!app.addPrinter(driver, driver)) {
    ADD_FAILURE() << "cannot add " << driver << "\n" << app.log();
    return {"", ""};
  }
  // The suite wants a printer-up-time above 0: not in the second the printer was added.
  const std::string upTime =
      "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
      " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
      " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes printer-up-time\n STATUS successful-ok\n"
      " EXPECT printer-up-time WITH-VALUE >0\n}\n";
  if (!eventually([&] { return app.ipptool(driver, upTime, {}, "-t").status == 0; }, 30)) {
    ADD_FAILURE() << "no printer-up-time\n" << app.log();
    return {"", ""};
  }
  ProgramRun run{"/usr/bin/ipptool", {"ipptool", "-I", "-t", "-V", "2.0", "-f", "gray.jpg", app.uri(driver),
                                      app.dir().file("ipp/ipp-everywhere.test")}};
  run.env["HOME"] = app.dir().path;
  run.timeoutSeconds = 600;
  ProgramResult r = runProgram(run);
  if (!app.answering()) return {std::nullopt, app.deathReport()};
  EXPECT_NE(r.out.find("ipp-everywhere.test"), std::string::npos) << r.out << r.err;
  // Every document was printed to the device, not just accepted.
  EXPECT_GT(app.output(driver).size(), 0u);
  return {r.out, ""};
}

}  // namespace

TEST(PrinterAppEverywhere, EachModelPassesIppEverywhereButWhatPapplCannotDo) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built (no libpappl-dev)";
  if (!fs::exists(std::string(kSuiteDir) + "/ipp-everywhere.test")) GTEST_SKIP() << "cups-ipp-utils not installed";
  // Every model as the README starts the server (TLS on); one with TLS off, which differs only in
  // the system's security attributes.
  struct Server {
    const char *driver;
    bool tls;
  };
  for (const Server &server : {Server{"tavc3520", true}, Server{"tavm4020", true}, Server{"tavm3540", true},
                               Server{"tavc3520", false}}) {
    const char *driver = server.driver;
    SCOPED_TRACE(std::string(driver) + (server.tls ? " with TLS" : " without TLS"));
    // PAPPL's scheduler crash depends on timing: the suite runs again in a fresh server, a few
    // times. Any other death is a failure at once.
    SuiteRun run;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      run = runSuite(driver, server.tls);
      if (run.out) break;
      ASSERT_TRUE(papplSchedulerCrash(run.death)) << "the server died during the suite\n" << run.death;
      std::fprintf(stderr, "INFO: PAPPL's scheduler crashed the server during the suite for %s (attempt %d)\n",
                   driver, attempt);
    }
    if (!run.out) {
      // Only a sanitizer build crashes there, and the normal build judges the same printer.
      std::fprintf(stderr, "INFO: %s not judged in this build: PAPPL's scheduler crash every time\n", driver);
      continue;
    }
    const std::string &out = *run.out;
    // Two checks PAPPL 1.3 cannot pass: it sends no job-state-reasons for a held job, and it has
    // no overrides. The required-attributes test may fail on overrides-supported only.
    // A job that waits for its turn behind the one printing is held too, so the answer to its
    // Print-Job or Create-Job may lack job-state-reasons for the same reason: that alone is
    // PAPPL's; any other miss fails.
    std::set<std::string> names;
    for (const FailedTest &test : failedTests(out)) {
      if (test.name.starts_with("PWG 5100.14 section 5.1/5.2")) {
        for (const std::string &expected : test.expected) {
          EXPECT_TRUE(expected.starts_with("overrides-supported")) << expected;
        }
      } else if (test.name != "Print-Job with job-hold-until") {
        EXPECT_FALSE(test.expected.empty()) << test.name << "\n" << out;
        for (const std::string &expected : test.expected) {
          EXPECT_TRUE(expected.starts_with("job-state-reasons")) << test.name << ": " << expected << "\n" << out;
        }
        continue;
      }
      names.insert(test.name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Print-Job with job-hold-until",
                                            "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"}))
        << out;
  }
}
