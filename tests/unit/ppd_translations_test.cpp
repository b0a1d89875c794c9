// The shipped PPDs carry every option's and choice's text in German, French and Spanish, as the
// message catalogues in ppd/locale/ give them (ppdc -l en,de,fr,es).
#include "common/handles.h"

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

// The text of a translation line ("*de.Translation Duplex/Beidseitiger Druck" or
// "*de.Duplex None/Aus"), or null when the PPD has none.
const char *translation(ppd_file_t *ppd, const std::string &name, const char *spec) {
  ppd_attr_t *attr = ppdFindAttr(ppd, name.c_str(), spec);
  return attr ? attr->text : nullptr;
}

TEST(PpdTranslations, EveryOptionAndChoiceReadsInEachLanguage) {
  for (const char *language : kLanguages) {
    std::map<std::string, std::string> texts = catalogue(language);
    ASSERT_GT(texts.size(), 150u) << language;
    for (const auto &[english, translated] : texts) EXPECT_FALSE(translated.empty()) << language << ": " << english;
    for (const char *model : kModels) {
      PpdHandle ppd(ppdOpenFile((std::string(TAV_BINARY_DIR) + "/ppd/" + model).c_str()));
      ASSERT_TRUE(ppd) << model;
      std::string lang = language;
      int options = 0;
      for (ppd_option_t *option = ppdFirstOption(ppd.get()); option; option = ppdNextOption(ppd.get()), ++options) {
        const char *text = translation(ppd.get(), lang + ".Translation", option->keyword);
        ASSERT_NE(text, nullptr) << model << " " << language << " " << option->keyword;
        // Our own texts come from our catalogue; the page sizes' option name from CUPS's.
        if (texts.count(option->text))
          EXPECT_EQ(text, texts[option->text]) << model << " " << option->keyword;
        else
          EXPECT_STRNE(text, option->text) << model << " " << language << " " << option->keyword;
        for (int i = 0; i < option->num_choices; ++i) {
          const ppd_choice_t &choice = option->choices[i];
          const char *choiceText = translation(ppd.get(), lang + "." + option->keyword, choice.choice);
          ASSERT_NE(choiceText, nullptr) << model << " " << language << " " << option->keyword << " " << choice.choice;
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
  PpdHandle ppd(ppdOpenFile((std::string(TAV_BINARY_DIR) + "/ppd/tavc3520.ppd").c_str()));
  ASSERT_TRUE(ppd);
  struct Case {
    const char *name, *spec, *text;
  } cases[] = {
      {"de.Translation", "Duplex", "Beidseitiger Druck"}, {"fr.Translation", "Duplex", "Recto verso"},
      {"es.Translation", "Duplex", "Impresión a doble cara"}, {"de.InputSlot", "MPTray", "Mehrzweckzufuhr"},
      {"fr.InputSlot", "Tray1", "Bac 1"},                    {"es.ColorModel", "Gray", "Blanco y negro"},
      {"de.Translation", "InstallableOptions", "Installierbare Optionen"},
  };
  for (const Case &c : cases) EXPECT_STREQ(translation(ppd.get(), c.name, c.spec), c.text) << c.name << " " << c.spec;
  ppd_attr_t *languages = ppdFindAttr(ppd.get(), "cupsLanguages", nullptr);
  ASSERT_NE(languages, nullptr);
  EXPECT_STREQ(languages->value, "en de fr es");
}

}  // namespace
