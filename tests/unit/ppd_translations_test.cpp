// The shipped PPDs carry every option's and choice's text in German, French and Spanish, as the
// message catalogues in ppd/locale/ give them (ppdc -l en,de,fr,es).
#include "common/handles.h"
#include "support/ppd_translations.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

const char *const kModels[] = {"tavc3520.ppd", "tavm4020.ppd", "tavm3540.ppd"};
const char *const kLanguages[] = {"de", "fr", "es"};

std::string unquote(const std::string &line, size_t start) {
  std::string text;
  for (size_t i = line.find('"', start) + 1; i < line.size() && line[i] != '"'; ++i)
    text += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
  return text;
}

// A catalogue's translations by their English text.
std::map<std::string, std::string> catalogue(const std::string &language) {
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/ppd/locale/" + language + ".po");
  std::map<std::string, std::string> texts;
  std::string line, id;
  while (std::getline(in, line)) {
    if (line.rfind("msgid ", 0) == 0) id = unquote(line, 5);
    if (line.rfind("msgstr ", 0) == 0 && !id.empty()) texts[id] = unquote(line, 6);
  }
  return texts;
}

std::string shippedPpd(const std::string &model) { return std::string(TAV_BINARY_DIR) + "/ppd/" + model; }

TEST(PpdTranslations, EveryOptionAndChoiceReadsInEachLanguage) {
  for (const char *language : kLanguages) {
    std::map<std::string, std::string> texts = catalogue(language);
    ASSERT_GT(texts.size(), 150u) << language;
    for (const auto &[english, text] : texts) EXPECT_FALSE(text.empty()) << language << ": " << english;
    for (const char *model : kModels) {
      PpdHandle ppd(ppdOpenFile(shippedPpd(model).c_str()));
      ASSERT_TRUE(ppd) << model;
      std::map<std::string, std::string> translated = ppdTranslations(shippedPpd(model), language);
      int options = 0;
      for (ppd_option_t *option = ppdFirstOption(ppd.get()); option; option = ppdNextOption(ppd.get()), ++options) {
        // PageRegion repeats PageSize for the PostScript interpreter; no dialog shows it.
        if (std::string(option->keyword) == "PageRegion") continue;
        ASSERT_TRUE(translated.count(option->keyword)) << model << " " << language << " " << option->keyword;
        const std::string &text = translated[option->keyword];
        // Our own texts come from our catalogue; the page sizes' option name from CUPS's.
        if (texts.count(option->text))
          EXPECT_EQ(text, texts[option->text]) << model << " " << option->keyword;
        else
          EXPECT_NE(text, option->text) << model << " " << language << " " << option->keyword;
        for (int i = 0; i < option->num_choices; ++i) {
          const ppd_choice_t &choice = option->choices[i];
          // libcups's own choice for a value typed in: its parameters carry the texts.
          if (std::string(choice.choice) == "Custom") {
            ppd_coption_t *custom = ppdFindCustomOption(ppd.get(), option->keyword);
            ASSERT_NE(custom, nullptr) << option->keyword;
            for (ppd_cparam_t *param = ppdFirstCustomParam(custom); param; param = ppdNextCustomParam(custom)) {
              std::string key = std::string("ParamCustom") + option->keyword + " " + param->name;
              ASSERT_TRUE(texts.count(param->text)) << "no " << language << " text for \"" << param->text << "\"";
              EXPECT_EQ(translated[key], texts[param->text]) << model << " " << language << " " << key;
            }
            continue;
          }
          std::string key = std::string(option->keyword) + " " + choice.choice;
          ASSERT_TRUE(translated.count(key)) << model << " " << language << " " << key;
          const std::string &choiceText = translated[key];
          ASSERT_TRUE(texts.count(choice.text)) << "no " << language << " text for \"" << choice.text << "\"";
          EXPECT_EQ(choiceText, texts[choice.text]) << model << " " << option->keyword << " " << choice.choice;
        }
      }
      EXPECT_GT(options, 10) << model;
    }
  }
}

// A few texts as a print dialog shows them, to catch a catalogue that is there but wrong.
TEST(PpdTranslations, DialogTextsAreThoseOfEachLanguage) {
  struct Case {
    const char *language, *key, *text;
  } cases[] = {
      {"de", "Duplex", "Beidseitiger Druck"}, {"fr", "Duplex", "Recto verso"},
      {"es", "Duplex", "Impresión a doble cara"}, {"de", "InputSlot MPTray", "Mehrzweckzufuhr"},
      {"fr", "InputSlot Tray1", "Bac 1"},        {"es", "ColorModel Gray", "Blanco y negro"},
      {"de", "InstallableOptions", "Installierbare Optionen"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ppdTranslations(shippedPpd("tavc3520.ppd"), c.language)[c.key], c.text) << c.language << " " << c.key;
  PpdHandle ppd(ppdOpenFile(shippedPpd("tavc3520.ppd").c_str()));
  ASSERT_TRUE(ppd);
  ppd_attr_t *languages = ppdFindAttr(ppd.get(), "cupsLanguages", nullptr);
  ASSERT_NE(languages, nullptr);
  EXPECT_STREQ(languages->value, "en de fr es");
}

}  // namespace
