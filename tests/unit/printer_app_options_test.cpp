// IPP job attributes -> the filters' options, as the printer application maps them for each
// model read from its shipped PPD.
#include "printerapp/filter_options.h"
#include "printerapp/models.h"
#include "printerapp/web_labels.h"
#include "support/run_program.h"

#include <algorithm>
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Reads the model's capabilities from the built PPD under TAV_BINARY_DIR/ppd, named by driver. A
// read failure shows its error text in the test output.
ModelCapabilities capabilitiesOf(const char *driver) {
  ModelCapabilities caps;
  std::string error;
  const ModelInfo *model = findModel(driver);
  EXPECT_NE(model, nullptr);
  EXPECT_TRUE(readModelCapabilities(*model, std::string(TAV_BINARY_DIR) + "/ppd/" + driver + ".ppd", caps, error))
      << error;
  return caps;
}

// Gives the value of the first option with that name, or the "(absent)" marker that the expected
// tables use.
std::string option(const FilterOptions &options, const std::string &name) {
  for (const auto &[key, value] : options)
    if (key == name) return value;
  return "(absent)";
}

TEST(PrinterAppOptions, EachRequestBecomesTheChoicesOfTheModelsPpd) {
  struct Case {
    const char *name, *driver;
    JobRequest request;
    std::vector<std::pair<std::string, std::string>> expected;  // "(absent)": not set
  };
  // On tavm4020 this request maps to DuplexTumble, A5, MPTray, Thick, 300dpi, Gray, Stpl Rear,
  // Pnch 4Hole and FldA Trifold, as listed below.
  JobRequest duplexStaple;
  duplexStaple.sides = "two-sided-short-edge";
  duplexStaple.mediaSize = "iso_a5_148x210mm";
  duplexStaple.mediaSource = "by-pass-tray";
  duplexStaple.mediaType = "stationery-heavyweight";
  duplexStaple.finishings = {"staple-top-right", "punch-quad-left", "fold-letter"};
  duplexStaple.resolution = 300;
  // Starts as a copy of the request above and differs only in finishings, so PageSize still maps
  // to A5 while staple, punch and booklet are left unset on tavm3540.
  JobRequest corner = duplexStaple;
  corner.finishings = {"staple-dual-top", "punch-triple-left", "booklet-maker"};  // the A3 model has none of these
  JobRequest colour;
  colour.colorMode = "color";
  colour.quality = "draft";
  colour.mediaSize = "na_foolscap_8.5x13in";  // the PPD's Oficio, by its size
  colour.copies = 3;
  // Collated separate documents give Collate True, and draft quality gives Ecop Level1.
  colour.documentHandling = "separate-documents-collated-copies";
  colour.vendor = {{"tavolen-watermark", "do-not-copy"}, {"tavolen-covers", "front-back-blank"},
                   {"tavolen-access-code", "0815"}, {"tavolen-account-id", "4711"}};
  JobRequest custom;
  // The watermark text goes in as a Custom value. The access code "12a4", the nine-digit account
  // id and the page list "2 quit" are each dropped, and Pins goes with the page list.
  custom.vendor = {{"tavolen-watermark-text", "Top Secret"}, {"tavolen-access-code", "12a4"},
                   {"tavolen-account-id", "123456789"}, {"tavolen-insert-pages", "2 quit"}};
  JobRequest sheets;
  sheets.vendor = {{"tavolen-insert-pages", "2,7"}, {"tavolen-insert-kind", "printed-front"},
                   {"tavolen-insert-source", "tray-2"}, {"tavolen-interleave", "blank-sheet"},
                   {"tavolen-interleave-source", "tray-1"}};
  JobRequest adjusted;
  // Cadj is set by the levels that map. A contrast of 3 sets no Cact, and a gray lightness of 0
  // sets neither Madj nor Malt.
  adjusted.vendor = {{"tavolen-color-lightness", "6"}, {"tavolen-color-saturation", "-10"},
                     {"tavolen-color-contrast", "3"} /* not a level of the PPD */, {"tavolen-gray-lightness", "0"}};
  JobRequest rasterVendor;
  // On the raster model the watermark, interleave and gray lightness set nothing, but the account
  // id still gives TvManagment.
  rasterVendor.vendor = {{"tavolen-watermark", "draft"}, {"tavolen-account-id", "77"}, {"tavolen-interleave", "blank-sheet"},
                         {"tavolen-gray-lightness", "4"}};
  const std::vector<Case> cases = {
      {"finisher", "tavm4020", duplexStaple,
       {{"Duplex", "DuplexTumble"}, {"PageSize", "A5"}, {"InputSlot", "MPTray"}, {"MediaType", "Thick"},
        {"Resolution", "300dpi"}, {"ColorModel", "Gray"}, {"Stpl", "Rear"}, {"Pnch", "4Hole"}, {"FldA", "Trifold"}}},
      {"A3 model lacks what it lacks", "tavm3540", corner,
       {{"Stpl", "(absent)"}, {"Pnch", "(absent)"}, {"TCBooklet", "(absent)"}, {"PageSize", "A5"}}},
      {"colour model", "tavc3520", colour,
       {{"ColorModel", "CMYK"}, {"Ecop", "Level1"}, {"PageSize", "Oficio"}, {"Collate", "True"},
        {"Wren", "True"}, {"Wtxt", "DoNotPhotoCopy"}, {"TvCoverModeValue", "32"}, {"TCCollate1", "Custom.0815"},
        {"TvManagment", "Custom.4711"}, {"Duplex", "None"}, {"Stpl", "(absent)"}}},
      {"free texts, and values out of their bounds dropped", "tavc3520", custom,
       {{"Wren", "True"}, {"Wtxt", "Custom.Top Secret"}, {"TCCollate1", "(absent)"}, {"TvManagment", "(absent)"},
        {"ColorModel", "Gray"}, {"Pins", "(absent)"}, {"TvPageinsertNums", "(absent)"}}},
      {"inserted and interleaved sheets", "tavc3520", sheets,
       {{"Pins", "On"}, {"TvPageinsertNums", "Custom.2,7"}, {"TvPageinsertValue", "1"}, {"Pmed", "Tray2"},
        {"TvIntLvValue", "1"}, {"Tmed", "Tray1"}}},
      {"colour adjustments switched on with their levels", "tavc3520", adjusted,
       {{"Cadj", "True"}, {"Cabt", "6"}, {"Cast", "-10"}, {"Cact", "(absent)"}, {"Madj", "(absent)"}, {"Malt", "(absent)"}}},
      {"raster models: no watermark, accounting kept", "tavm3540", rasterVendor,
       {{"Wren", "(absent)"}, {"Wtxt", "(absent)"}, {"TvManagment", "Custom.77"}, {"TvIntLvValue", "(absent)"},
        {"Malt", "(absent)"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ModelCapabilities caps = capabilitiesOf(c.driver);
    // The mapping depends on both the PPD's capabilities and the model kind, so one request can
    // map differently per model.
    FilterOptions options = filterOptions(c.request, caps, findModel(c.driver)->kind);
    for (const auto &[name, value] : c.expected) EXPECT_EQ(option(options, name), value) << name;
  }
}

TEST(PrinterAppOptions, TheOptionStringParsesBackToTheSameValues) {
  // The values hold quotes, an apostrophe, a backslash and a double blank. optionString must quote
  // them so cupsParseOptions gives back three options with the same values.
  FilterOptions options = {{"Wtxt", "Custom.It's \"A\" \\ B"}, {"Duplex", "None"}, {"JobName", "two  blanks"}};
  std::string text = optionString(options);
  cups_option_t *parsed = nullptr;
  int count = cupsParseOptions(text.c_str(), 0, &parsed);
  ASSERT_EQ(count, 3) << text;
  for (const auto &[name, value] : options) EXPECT_STREQ(cupsGetOption(name.c_str(), count, parsed), value.c_str());
  cupsFreeOptions(count, parsed);
}

TEST(PrinterAppOptions, FinishingTemplatesAsKeywords) {
  // A PWG keyword passes through, and a CamelCase name becomes lower-case words joined by '-'.
  // "none", unknown names and empty input give "".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"staple-top-left", "staple-top-left"}, {"StapleTopLeft", "staple-top-left"}, {"PunchQuadLeft", "punch-quad-left"},
      {"FoldHalf", "fold-half"}, {"none", ""}, {"staple-top-left-x", ""}, {"", ""}};
  for (const auto &[given, expected] : cases) EXPECT_EQ(finishingKeyword(given), expected) << given;
}

TEST(PrinterAppOptions, MediaNamesAreValidPwgNamesOfThePpdSizes) {
  for (const char *driver : {"tavc3520", "tavm4020", "tavm3540"}) {
    SCOPED_TRACE(driver);
    ModelCapabilities caps = capabilitiesOf(driver);
    ASSERT_FALSE(caps.sizes.empty());
    for (const ChoiceKeyword &size : caps.sizes) {
      // Each size's keyword must be a PWG name that libcups knows, and it must map back to the
      // same PPD choice.
      pwg_media_t *pwg = pwgMediaForPWG(size.keyword.c_str());
      ASSERT_NE(pwg, nullptr) << size.keyword;
      // The PWG size is the PPD's within a millimetre: the filters' paper tables match it.
      EXPECT_EQ(choiceForKeyword(caps.sizes, size.keyword), size.choice);
      EXPECT_EQ(size.keyword.find("custom_"), std::string::npos) << size.keyword;
    }
    // Every model defaults to A4 and has a device id.
    EXPECT_EQ(caps.defaultSize, "iso_a4_210x297mm");
    EXPECT_FALSE(caps.deviceId.empty());
  }
}

// PAPPL takes one margin for every size and side: the widest unprintable edge the PPD's
// ImageableArea gives any size, so no size promises more than the printer prints.
TEST(PrinterAppOptions, MarginIsTheWidestEdgeOfThePpdsImageableAreas) {
  // The margin is in hundredths of a millimetre: 12 points × 2540 / 72 = 423.3, kept as 423.
  for (const char *driver : {"tavc3520", "tavm4020", "tavm3540"})
    EXPECT_EQ(capabilitiesOf(driver).margin, 423) << driver;  // 12 points on every side

  std::string ppd = readFile(fixture("tavolen-raster.ppd"));
  const std::string letter = "*ImageableArea Letter/Letter: \"12 12 600 780\"";
  ASSERT_NE(ppd.find(letter), std::string::npos);
  ScratchDir dir;
  ModelCapabilities caps;
  std::string error;
  // Letter is 792 points high, so moving the top edge from 780 to 774 makes it 18 points. That
  // gives 18 × 2540 / 72 = 635, now the widest edge and so the margin.
  ppd.replace(ppd.find(letter), letter.size(), "*ImageableArea Letter/Letter: \"12 12 600 774\"");  // 18 points at the top
  ASSERT_TRUE(readModelCapabilities(*findModel("tavm4020"), dir.write("top.ppd", ppd), caps, error)) << error;
  EXPECT_EQ(caps.margin, 635);
}

// Every vendor attribute turns a value it takes into its PPD option on the colour model.
TEST(PrinterAppOptions, EveryVendorAttributeSetsItsOption) {
  const std::map<std::string, std::string> texts = {{"tavolen-watermark-text", "Hi"},
                                                    {"tavolen-insert-pages", "2"},
                                                    {"tavolen-access-code", "1234"},
                                                    {"tavolen-account-id", "42"}};
  ModelCapabilities caps = capabilitiesOf("tavc3520");
  for (const VendorAttribute &attribute : vendorAttributes()) {
    SCOPED_TRACE(attribute.name);
    JobRequest request;
    // A level switch gets "2", an attribute with choices gets its last keyword, and a free-text
    // one gets its sample from texts. Any other attribute fails below.
    std::string value = attribute.levelSwitch       ? "2"
                        : !attribute.choices.empty() ? attribute.choices.back().keyword
                        : texts.count(attribute.name) ? texts.at(attribute.name)
                                                      : "";
    ASSERT_FALSE(value.empty()) << "no sample value";
    request.vendor[attribute.name] = value;
    // The colour model and the PostScript kind are used so that no attribute is dropped for the
    // model.
    EXPECT_NE(option(filterOptions(request, caps, ModelKind::PostScript), attribute.ppdOption), "(absent)");
  }
}

}  // namespace

// Every vendor attribute and each of its keywords reads as words in English, German, French and
// Spanish, and the strings file PAPPL parses carries each label once, quotes escaped.
TEST(PrinterAppOptions, EveryVendorAttributeAndValueHasALabel) {
  // In each language, every attribute needs a label different from its name, written once in the
  // strings file as "name" = "label";. Every choice needs a label under name.keyword.
  for (const std::string &language : labelLanguages()) {
    std::string strings = labelStrings(language);
    for (const VendorAttribute &attribute : vendorAttributes()) {
      const char *label = labelFor(attribute.name, language);
      ASSERT_NE(label, nullptr) << attribute.name << " " << language;
      EXPECT_NE(std::string(label), attribute.name);
      EXPECT_NE(strings.find("\"" + std::string(attribute.name) + "\" = \"" + label + "\";\n"), std::string::npos);
      for (const ChoiceKeyword &choice : attribute.choices) {
        std::string key = std::string(attribute.name) + "." + choice.keyword;
        EXPECT_NE(labelFor(key, language), nullptr) << key << " " << language;
      }
    }
  }
  EXPECT_EQ(labelLanguages(), (std::vector<std::string>{"en", "de", "fr", "es"}));
  EXPECT_STREQ(labelFor("tavolen-watermark.draft", "de"), "Entwurf");
  EXPECT_STREQ(labelFor("tavolen-watermark.draft", "fr"), "Brouillon");
  EXPECT_STREQ(labelFor("tavolen-watermark.draft", "es"), "Borrador");
  EXPECT_STREQ(labelFor("tavolen-watermark", "es"), "Marca de agua");
  // A language that is not listed has no labels and an empty strings file.
  EXPECT_EQ(labelFor("tavolen-watermark", "it"), nullptr);
  EXPECT_EQ(labelStrings("it"), "");
}
