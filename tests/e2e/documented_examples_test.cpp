// Every "lp" example of the README and the manual pages, run as written against a private cupsd,
// must print what its comment says. The PPD queues are the ones the pages name (Office is the
// colour model, Finisher and Copier the raster models); the README's driverless examples go
// through "lpadmin -m everywhere" queues to the printer application.
#include "support/printer_app.h"
#include "support/private_cupsd.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

namespace {

struct Example {
  std::string source;    // file name
  std::string command;   // as written, roff escapes undone
  std::string comment;   // what it says it prints
  bool driverless = false;
};

// The examples of one page: lines that start with "lp " and carry a "# " comment. A line
// without one is an example nobody could check, and is kept with an empty comment.
std::vector<Example> examplesOf(const std::string &name) {
  std::vector<Example> examples;
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/" + name);
  bool driverless = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("### Driverless")) driverless = true;
    else if (line.starts_with("### ")) driverless = false;
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    if (!line.starts_with("lp ")) continue;
    Example example{name, line, "", driverless};
    if (size_t hash = line.find("  # "); hash != std::string::npos) {
      example.command = line.substr(0, line.find_last_not_of(' ', hash) + 1);
      example.comment = line.substr(hash + 4);
    }
    examples.push_back(example);
  }
  return examples;
}

// What each comment promises, as texts the printer's stream (the PostScript document for the
// colour model) must hold.
const std::map<std::string, std::vector<std::string>> &promises() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"CONFIDENTIAL on every page", {"/WMTEXT (CONFIDENTIAL) def"}},
      {"\"Top Secret\", a front cover from tray 2",
       {"/WMTEXT (Top Secret) def", "<</ManualFeed false /MediaPosition 2>>setpagedevice"}},
      {"from tray 2", {"/MediaPosition 2"}},
      {"two stapled sets", {"@PJL SET QTY=2", "!R!STPL1;EXIT;"}},
      {"charged to account 1200", {"@PJL SET TJOBMANAGERCODE=\"1200\""}},
      {"two-sided, a front cover from tray 2", {"*Duplex DuplexNoTumble", "<</ManualFeed false /MediaPosition 2>>setpagedevice"}},
      {"blank sheets from tray 1 before pages 3 and 7", {"<</ManualFeed false /MediaPosition 1>>setpagedevice"}},
      {"a blank sheet from tray 3 after each transparency", {"<</ManualFeed false /MediaPosition 3>>setpagedevice"}},
      {"lighter, less saturated", {"@PJL SET TLIGHTNESS=", "@PJL SET TSATURATION="}},
      {"grey, lighter", {"%%BeginFeature: *GammaCorrection: (Brightness 40 Contrast 0)"}},
      {"held under code 4711, account 1200", {"(4711)\n", "/Hold 1 put", "(1200) statusdict /setmanagementnumber get exec"}},
      {"stapled, punched, two-sided", {"!R!STPL1;EXIT;", "!R!PNCH2;EXIT;", "@PJL SET DUPLEX=ON"}},
      {"five booklets", {"@PJL SET QTY=5", "!R!BKLT1;EXIT;"}},
      {"labels from tray 2", {"!R!PSRC2;EXIT;", "!R!MTYP4;EXIT;"}},
  };
  return table;
}

// The argument vector of an example: words, with '...' and "..." quoting as a shell takes them.
std::vector<std::string> words(const std::string &command) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : command) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ') {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

TEST(DocumentedExamples, EveryLpExamplePrintsWhatItsCommentSays) {
  if (!printerAppBuilt() || !programBuilt("tavfilter_pcl")) GTEST_SKIP() << "tavolen-printer-app not built";
  std::vector<Example> examples;
  for (const char *page : {"README.md", "man/tavolen-printer-app.8", "man/tavfilter.8", "man/tavfilter_pcl.8",
                           "man/tavolen-options.5", "man/tavcredentials.8", "man/tavolen-credentials.conf.5"})
    for (const Example &example : examplesOf(page)) examples.push_back(example);
  ASSERT_GE(examples.size(), 5u);

  ScratchDir options;
  PrivateCupsd ppdQueues;
  ASSERT_TRUE(ppdQueues.running());
  for (const auto &[queue, model] : std::map<std::string, std::string>{
           {"Office", "tavc3520"}, {"Finisher", "tavm4020"}, {"Copier", "tavm3540"}})
    ASSERT_TRUE(ppdQueues.addQueue(queue, std::string(TAV_BINARY_DIR) + "/ppd/" + model + ".ppd"));
  PrinterApp app({{"TAVOLEN_OPTION_ROOT", options.file("none")}});
  ASSERT_TRUE(app.running());
  PrivateCupsd everywhere;
  ASSERT_TRUE(everywhere.running());
  for (const auto &[queue, model] : std::map<std::string, std::string>{{"Colour", "tavc3520"}, {"Finisher", "tavm4020"}}) {
    ASSERT_TRUE(app.addPrinter(queue, model));
    ASSERT_EQ(everywhere.client("lpadmin", {"-p", queue, "-E", "-v", app.uri(queue), "-m", "everywhere"}).status, 0);
  }

  const std::string document = std::string(TAV_SOURCE_DIR) + "/samples/report.pdf";
  for (const Example &example : examples) {
    SCOPED_TRACE(example.source + ": " + example.command);
    auto promised = promises().find(example.comment);
    ASSERT_NE(promised, promises().end()) << "an example whose comment no check knows: \"" << example.comment << "\"";
    std::vector<std::string> args = words(example.command);
    std::string queue;
    std::vector<std::string> lpOptions;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
      if (args[i] == "-d") queue = args[++i];
      else if (args[i] == "-o") lpOptions.push_back(args[++i]);
      else if (args[i] == "-n") lpOptions.push_back("copies=" + args[++i]);
    }
    std::string output;
    if (example.driverless) {
      app.clearOutput(queue);
      PrintedJob job = everywhere.print(queue, document, lpOptions);
      ASSERT_EQ(job.state, "completed") << everywhere.errorLog().substr(0, 3000);
      // The application prints after CUPS has handed the job on.
      std::string last;
      for (int i = 0; i < 300 && (output.empty() || output != last); ++i) {
        last = output;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        output = app.output(queue);
      }
    } else {
      PrintedJob job = ppdQueues.print(queue, document, lpOptions);
      ASSERT_EQ(job.state, "completed") << ppdQueues.errorLog().substr(0, 3000);
      output = job.output;
    }
    for (const std::string &text : promised->second) EXPECT_NE(output.find(text), std::string::npos) << text;
  }
  // The page log with the README's format: a line per job with its user, its pages and its name.
  std::string pageLog = readFile(ppdQueues.dir().file("logs/page_log"));
  for (const char *queue : {"Office", "Finisher", "Copier"})
    EXPECT_TRUE(std::regex_search(pageLog, std::regex(std::string("(^|\n)") + queue +
                                                      R"( root \d+ \[[^\]]+\] total [1-9]\d* - Quarterly report\n)")))
        << queue << "\n" << pageLog;
}

}  // namespace
