// A print dialog's options in the user's language: lpoptions through a private scheduler shows
// every option of each model in German, French and Spanish, as the queue's PPD translates it.
#include "common/handles.h"
#include "support/ppd_translations.h"
#include "support/private_cupsd.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <utility>

namespace {

// lpoptions -l: "Keyword/Text: *Default Other ..." a line per option; the texts by keyword.
std::map<std::string, std::string> optionTexts(const std::string &listing) {
  std::map<std::string, std::string> texts;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    size_t slash = line.find('/'), colon = line.find(": ");
    if (slash != std::string::npos && colon != std::string::npos && slash < colon)
      texts[line.substr(0, slash)] = line.substr(slash + 1, colon - slash - 1);
  }
  return texts;
}

TEST(PpdLanguages, LpoptionsShowsEveryOptionOfEachModelInTheUsersLanguage) {
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.running()) << cupsd.errorLog();
  for (const char *model : {"tavc3520", "tavm4020", "tavm3540"}) {
    std::string ppdPath = std::string(TAV_BINARY_DIR) + "/ppd/" + model + ".ppd";
    ASSERT_TRUE(cupsd.addQueue(model, ppdPath)) << cupsd.errorLog();
    PpdHandle ppd(ppdOpenFile(ppdPath.c_str()));
    ASSERT_TRUE(ppd);
    for (const auto &[lang, locale] : {std::pair{"de", "de_DE.UTF-8"}, {"fr", "fr_FR.UTF-8"}, {"es", "es_ES.UTF-8"}}) {
      ProgramRun run{"/usr/bin/lpoptions", {"lpoptions", "-p", model, "-l"}};
      run.env = {{"CUPS_SERVER", cupsd.serverAddress()}, {"LANG", locale}};
      run.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
      ProgramResult r = runProgram(run);
      ASSERT_EQ(r.status, 0) << r.err;
      std::map<std::string, std::string> shown = optionTexts(r.out);
      std::map<std::string, std::string> translations = ppdTranslations(ppdPath, lang);
      int translated = 0;
      for (ppd_option_t *option = ppdFirstOption(ppd.get()); option; option = ppdNextOption(ppd.get())) {
        // PageRegion repeats PageSize for the PostScript interpreter; no dialog shows it.
        if (std::string(option->keyword) == "PageRegion") continue;
        ASSERT_TRUE(translations.count(option->keyword)) << model << " " << lang << " " << option->keyword;
        ASSERT_TRUE(shown.count(option->keyword)) << model << " " << lang << " " << option->keyword << "\n" << r.out;
        EXPECT_EQ(shown[option->keyword], translations[option->keyword]) << model << " " << lang << " " << option->keyword;
        if (shown[option->keyword] != option->text) ++translated;
      }
      // A few texts read the same in a language ("Standard", "Finisher"); most do not.
      EXPECT_GT(translated, static_cast<int>(shown.size()) * 3 / 4) << model << " " << lang << "\n" << r.out;
    }
  }
  ProgramRun english{"/usr/bin/lpoptions", {"lpoptions", "-p", "tavc3520", "-l"}};
  english.env = {{"CUPS_SERVER", cupsd.serverAddress()}, {"LANG", "C"}};
  english.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANGUAGE"};
  EXPECT_EQ(optionTexts(runProgram(english).out)["Duplex"], "Two-Sided");
}

}  // namespace
