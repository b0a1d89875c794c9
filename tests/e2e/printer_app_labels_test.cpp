// The web interface's labels for our vendor attributes in each of its languages: the strings
// files it serves, and PAPPL's pages following the browser's language.
#include "support/printer_app.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

std::string httpGet(const PrinterApp &app, const std::string &path, const std::string &language) {
  ProgramRun run{"/usr/bin/curl",
                 {"curl", "-s", "--max-time", "30", "-H", "Accept-Language: " + language,
                  "http://localhost:" + std::to_string(app.port()) + path}};
  return runProgram(run).out;
}

// The label of key in a served strings file, or empty.
std::string label(const std::string &strings, const std::string &key) {
  std::smatch match;
  return std::regex_search(strings, match, std::regex("\n?\"" + key + "\" = \"([^\"]*)\";")) ? std::string(match[1]) : "";
}

TEST(PrinterAppLabels, EveryVendorAttributeHasAFrenchAndSpanishLabel) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  PrinterApp app;
  ASSERT_TRUE(app.running());
  ASSERT_TRUE(app.addPrinter("Colour", "tavc3520"));
  std::string request =
      "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
      " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
      " ATTR uri printer-uri $uri\n STATUS successful-ok\n}\n";
  std::string attributes = app.ipptool("Colour", request).out;
  std::set<std::string> vendor;
  std::regex name(R"((tavolen-[a-z-]+?)-(default|supported) \()");
  for (std::sregex_iterator it(attributes.begin(), attributes.end(), name), end; it != end; ++it)
    vendor.insert((*it)[1]);
  ASSERT_GT(vendor.size(), 10u) << attributes;

  std::string english = httpGet(app, "/en.strings", "en");
  for (const char *language : {"de", "fr", "es"}) {
    std::string strings = httpGet(app, std::string("/") + language + ".strings", language);
    for (const std::string &attribute : vendor) {
      std::string text = label(strings, attribute);
      EXPECT_FALSE(text.empty()) << language << " " << attribute;
      EXPECT_NE(text, label(english, attribute)) << language << " " << attribute;
    }
  }
  EXPECT_EQ(label(httpGet(app, "/fr.strings", "fr"), "tavolen-watermark.draft"), "Brouillon");
  EXPECT_EQ(label(httpGet(app, "/es.strings", "es"), "tavolen-covers"), "Portadas");

  // PAPPL's pages take the labels in the browser's language.
  EXPECT_NE(httpGet(app, "/", "fr").find("Application d'impression Tavolen"), std::string::npos);
  EXPECT_NE(httpGet(app, "/", "es-ES,es;q=0.9").find("Aplicación de impresión Tavolen"), std::string::npos);
  // Loading the labels leaves the printer's attributes alone: no strings-language list that
  // grows with every request.
  app.ipptool("Colour", request);
  EXPECT_EQ(app.ipptool("Colour", request).out.find("printer-strings-languages-supported"), std::string::npos);
}

}  // namespace
