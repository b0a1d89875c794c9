// A print dialog's options in the user's language: the queue's PPD, as the private scheduler
// hands it to a client, localised the way print dialogs do it (ppdLocalize under the user's
// LANG), names every option of each model in German, French and Spanish. (lpoptions -l itself
// prints a PPD's base texts in CUPS 2.4: it never localises.)
#include "common/handles.h"
#include "support/ppd_translations.h"
#include "support/private_cupsd.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The option texts of a PPD as a client running under LANG=locale shows them. libcups takes a
// thread's language on the thread's first use, so each language gets a thread of its own.
std::map<std::string, std::string> dialogTexts(const std::string &ppdPath, const char *locale) {
  std::map<std::string, std::string> texts;
  std::string saved = std::getenv("LANG") ? std::getenv("LANG") : "";
  setenv("LANG", locale, 1);
  std::thread client([&] {
    PpdHandle ppd(ppdOpenFile(ppdPath.c_str()));
    if (!ppd) return;
    ppdLocalize(ppd.get());
    for (ppd_option_t *option = ppdFirstOption(ppd.get()); option; option = ppdNextOption(ppd.get()))
      texts[option->keyword] = option->text;
  });
  client.join();
  if (saved.empty())
    unsetenv("LANG");
  else
    setenv("LANG", saved.c_str(), 1);
  return texts;
}

TEST(PpdLanguages, TheQueuesPpdShowsEveryOptionOfEachModelInTheUsersLanguage) {
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.running()) << cupsd.errorLog();
  const char *lcAll = std::getenv("LC_ALL");
  if (lcAll && *lcAll) GTEST_SKIP() << "LC_ALL is set and overrides LANG";
  for (const char *model : {"tavc3520", "tavm4020", "tavm3540"}) {
    std::string shipped = std::string(TAV_BINARY_DIR) + "/ppd/" + model + ".ppd";
    ASSERT_TRUE(cupsd.addQueue(model, shipped)) << cupsd.errorLog();
    // The PPD a client gets for the queue, from the scheduler.
    std::string address = cupsd.serverAddress();
    int port = std::stoi(address.substr(address.find(':') + 1));
    http_t *http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    const char *fetched = cupsGetPPD2(http, model);
    httpClose(http);
    ASSERT_NE(fetched, nullptr) << cupsLastErrorString();
    std::string ppdPath = fetched;
    std::map<std::string, std::string> english = dialogTexts(ppdPath, "C");
    for (const auto &[lang, locale] : {std::pair{"de", "de_DE.UTF-8"}, {"fr", "fr_FR.UTF-8"}, {"es", "es_ES.UTF-8"}}) {
      std::map<std::string, std::string> shown = dialogTexts(ppdPath, locale);
      std::map<std::string, std::string> translations = ppdTranslations(ppdPath, lang);
      int translated = 0;
      for (const auto &[keyword, text] : english) {
        // PageRegion repeats PageSize for the PostScript interpreter; no dialog shows it.
        if (keyword == "PageRegion") continue;
        ASSERT_TRUE(translations.count(keyword)) << model << " " << lang << " " << keyword;
        EXPECT_EQ(shown[keyword], translations[keyword]) << model << " " << lang << " " << keyword;
        if (shown[keyword] != text) ++translated;
      }
      // A few texts read the same in a language ("Standard", "Finisher"); most do not.
      EXPECT_GT(translated, static_cast<int>(english.size()) * 3 / 4) << model << " " << lang;
    }
    EXPECT_EQ(english["Duplex"], "Two-Sided");
    unlink(ppdPath.c_str());
  }
}

}  // namespace
