/*
 * Holds the static tables that translate between IPP keywords and PPD option choices for
 * finishings, input sources, media types and vendor attributes. Each vendor attribute pairs a
 * value rule (accepts) with a conversion (convert) that writes filter options. Lookups go through
 * choiceForKeyword, and writes go through setFilterOption, which keeps one entry per name in
 * first-insertion order. The tables are a constant array or function-local statics, returned by
 * reference or span, so their strings stay valid for the life of the process.
 */
#include "printerapp/ipp_ppd_tables.h"

#include "common/ppd_keywords.h"

#include <algorithm>
#include <cctype>

using namespace ppdkey;

namespace {

// Several keywords share one choice: "staple" and "staple-top-left" both give the same option and
// "Front". A model offers a keyword when its PPD lists that choice.
const FinishingChoice kFinishings[] = {
    {"staple", kStaple, "Front"},
    {"staple-top-left", kStaple, "Front"},
    {"staple-top-right", kStaple, "Rear"},
    {"staple-dual-top", kStaple, "Center"},
    {"saddle-stitch", kStaple, "BookletStitch"},
    {"punch", kPunch, "2Hole"},
    {"punch-dual-left", kPunch, "2Hole"},
    {"punch-triple-left", kPunch, "3Hole"},
    {"punch-quad-left", kPunch, "4Hole"},
    {"fold-half", kFold, "Bifold"},
    {"fold-letter", kFold, "Trifold"},
    {"booklet-maker", kBooklet, "Left"},
};

// Decimal digits only; a byte above 0x7F is none (the character tests take unsigned bytes).
bool allDigits(const std::string &text) {
  // An empty string passes, so callers check the length themselves, as isAccessCode and
  // isAccountId do.
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The value rules.

bool isChoice(const VendorAttribute &attribute, const std::string &value) {
  // The IPP keyword is matched, not the PPD choice.
  return !choiceForKeyword(attribute.choices, value).empty();
}

// Only the PPD's levels.
bool isLevel(const VendorAttribute &, const std::string &value) {
  std::vector<int> levels = adjustmentLevels();
  // The comparison is on text, so "+2" or "02" fails; only the exact forms "-10", "-8" … "10"
  // pass.
  return std::any_of(levels.begin(), levels.end(), [&](int level) { return std::to_string(level) == value; });
}

// The PPD's custom text takes at most 63 bytes.
bool isWatermarkText(const VendorAttribute &, const std::string &value) { return acceptableVendorText(value, 63); }

// Page numbers separated by commas, as the PPD's custom page list (63 bytes at most).
bool isPageList(const VendorAttribute &, const std::string &value) {
  // Only the character set is checked, together with the printable-text rule, so commas may stand
  // anywhere, as in "2,,7".
  return acceptableVendorText(value, 63) && std::all_of(value.begin(), value.end(), [](char c) {
           return c == ',' || std::isdigit(static_cast<unsigned char>(c));
         });
}

// Four digits, as the PPD's custom private-print choice takes them.
bool isAccessCode(const VendorAttribute &, const std::string &value) { return value.size() == 4 && allDigits(value); }

// Up to eight digits, as the PPD's custom account takes them.
bool isAccountId(const VendorAttribute &, const std::string &value) {
  // One to eight digits: "0" and "00000000" pass, "123456789" fails.
  return !value.empty() && value.size() <= 8 && allDigits(value);
}

// The conversions.

void setChoice(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) {
  // This runs after isChoice has accepted the value, so the lookup finds a choice.
  setFilterOption(options, attribute.ppdOption, choiceForKeyword(attribute.choices, value));
}

// "none" leaves the watermark as the printer has it; any other one switches it on.
void setWatermark(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) {
  std::string choice = choiceForKeyword(attribute.choices, value);
  if (choice == "None") return;
  // The on switch is added before the choice, so it comes first in the list.
  setFilterOption(options, kWatermarkOn, "True");
  setFilterOption(options, attribute.ppdOption, choice);
}

void setWatermarkText(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) {
  setFilterOption(options, kWatermarkOn, "True");
  // The value after kCustomPrefix makes it a custom choice rather than a listed one.
  setFilterOption(options, attribute.ppdOption, kCustomPrefix + value);
}

void setInsertPages(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) {
  // For example, "2,7" becomes kCustomPrefix + "2,7", with the insert switch on.
  setFilterOption(options, kInsertOn, "On");
  setFilterOption(options, attribute.ppdOption, kCustomPrefix + value);
}

// 0 leaves the printer's own setting alone.
void setLevel(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) {
  // Only the string "0" is skipped; isLevel has already limited values to the even levels.
  if (value == "0") return;
  setFilterOption(options, attribute.levelSwitch, "True");
  setFilterOption(options, attribute.ppdOption, value);
}

void setCustomChoice(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) {
  // Used for the access code and the account, which have only a custom value and no listed
  // choices.
  setFilterOption(options, attribute.ppdOption, kCustomPrefix + value);
}

VendorAttribute keywordAttribute(const char *name, const char *option, std::vector<ChoiceKeyword> choices) {
  return {.name = name, .ppdOption = option, .choices = std::move(choices), .postScriptOnly = true,
          .accepts = isChoice, .convert = setChoice};
}

VendorAttribute levelAttribute(const char *name, const char *option, const char *levelSwitch) {
  // A non-null levelSwitch marks a level attribute: driverAttributes advertises adjustmentLevels()
  // for it instead of keywords.
  return {.name = name, .ppdOption = option, .postScriptOnly = true, .levelSwitch = levelSwitch,
          .accepts = isLevel, .convert = setLevel};
}

}  // namespace

std::string choiceForKeyword(const std::vector<ChoiceKeyword> &table, const std::string &keyword) {
  // Linear search with first match; a missing keyword gives an empty string, which callers read as
  // not offered.
  for (const ChoiceKeyword &entry : table)
    if (entry.keyword == keyword) return entry.choice;
  return {};
}

void setFilterOption(FilterOptions &options, const std::string &name, const std::string &value) {
  // Setting an existing name replaces its value where it first went in, so the list never holds a
  // name twice.
  for (auto &option : options)
    if (option.first == name) {
      option.second = value;
      return;
    }
  options.emplace_back(name, value);
}

const std::vector<ChoiceKeyword> &sourceKeywords() {
  // The PPD choice comes first and the IPP keyword second. setMedia skips "auto", since PAPPL
  // offers it itself.
  static const std::vector<ChoiceKeyword> table = {
      {"Auto", "auto"}, {"Tray1", "tray-1"}, {"Tray2", "tray-2"}, {"Tray3", "tray-3"}, {"MPTray", "by-pass-tray"},
  };
  return table;
}

const std::vector<ChoiceKeyword> &typeKeywords() {
  static const std::vector<ChoiceKeyword> table = {
      {"None", "auto"},
      {"Plain", "stationery"},
      {"Transparency", "transparency"},
      {"Labels", "labels"},
      {"Thick", "stationery-heavyweight"},
      {"Recycled", "stationery-recycled"},
      {"Coated", "stationery-coated"},
  };
  return table;
}

// The span views the static array, so it stays valid for the life of the process.
std::span<const FinishingChoice> finishingChoices() { return kFinishings; }

// Each distinct option once, in order of first appearance. Names are compared by content through
// string_view, not by pointer.
std::vector<const char *> finishingOptions() {
  std::vector<const char *> options;
  for (const FinishingChoice &entry : kFinishings)
    if (std::none_of(options.begin(), options.end(), [&](const char *o) { return std::string_view(o) == entry.option; }))
      options.push_back(entry.option);
  return options;
}

std::string finishingKeyword(const std::string &templateName) {
  // Folding lower-cases the text and drops '-' and '_', so "Staple_Top_Left" matches
  // "staple-top-left"; no match gives an empty string.
  auto folded = [](const std::string &text) {
    std::string out;
    for (char c : text)
      if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string wanted = folded(templateName);
  for (const FinishingChoice &entry : kFinishings)
    if (folded(entry.keyword) == wanted) return entry.keyword;
  return {};
}

const std::vector<VendorAttribute> &vendorAttributes() {
  // Shared by the three tray attributes. Unlike sourceKeywords it has no "Auto", so a tray must be
  // named.
  static const std::vector<ChoiceKeyword> trays = {
      {"MPTray", "by-pass-tray"}, {"Tray1", "tray-1"}, {"Tray2", "tray-2"}, {"Tray3", "tray-3"}};
  static const std::vector<VendorAttribute> list = [] {
    // addVendorOptions walks this list in order, and the text attribute writes the same option as
    // this one, so a text value overwrites the keyword's choice in place. driverAttributes
    // advertises each list's first keyword as the default, for example "none" for the watermark.
    VendorAttribute watermark = keywordAttribute(
        "tavolen-watermark", kWatermarkText,
        {{"None", "none"}, {"Confidential", "confidential"}, {"Original", "original"}, {"Copy", "copy"},
         {"DoNotPhotoCopy", "do-not-copy"}, {"Draft", "draft"}, {"Final", "final"}, {"Proof", "proof"}});
    watermark.convert = setWatermark;
    return std::vector<VendorAttribute>{
        watermark,
        {.name = "tavolen-watermark-text", .ppdOption = kWatermarkText, .postScriptOnly = true,
         .accepts = isWatermarkText, .convert = setWatermarkText},
        keywordAttribute("tavolen-covers", kCoverMode,
                         {{"Off", "none"}, {"1", "front-printed-outside"}, {"3", "front-printed-both"},
                          {"16", "front-blank"}, {"5", "front-back-printed-outside"}, {"15", "front-back-printed-both"},
                          {"32", "front-back-blank"}}),
        keywordAttribute("tavolen-cover-source", kCoverSource, trays),
        // Sheets inserted before the listed pages ("2,7"): blank or printed, and their tray.
        {.name = "tavolen-insert-pages", .ppdOption = kInsertPages, .postScriptOnly = true, .accepts = isPageList,
         .convert = setInsertPages},
        keywordAttribute("tavolen-insert-kind", kInsertKind,
                         {{"0", "blank"}, {"1", "printed-front"}, {"2", "printed-back"}, {"3", "printed-both"}}),
        keywordAttribute("tavolen-insert-source", kInsertSource, trays),
        // A sheet after every page: blank, or a printed copy of the page.
        keywordAttribute("tavolen-interleave", kInterleave,
                         {{"Off", "none"}, {"1", "blank-sheet"}, {"2", "printed-copy"}}),
        keywordAttribute("tavolen-interleave-source", kInterleaveSource, trays),
        // Colour jobs: lightness, contrast and saturation; grey jobs: lightness and contrast.
        levelAttribute("tavolen-color-lightness", kColorLightness, kColorAdjustOn),
        levelAttribute("tavolen-color-contrast", kColorContrast, kColorAdjustOn),
        levelAttribute("tavolen-color-saturation", kColorSaturation, kColorAdjustOn),
        levelAttribute("tavolen-gray-lightness", kGrayLightness, kGrayAdjustOn),
        levelAttribute("tavolen-gray-contrast", kGrayContrast, kGrayAdjustOn),
        {.name = "tavolen-access-code", .ppdOption = kPrivatePrint, .postScriptOnly = true, .perJobOnly = true,
         .accepts = isAccessCode, .convert = setCustomChoice},
        // Accounting works on every model.
        {.name = "tavolen-account-id", .ppdOption = kAccount, .postScriptOnly = false, .perJobOnly = true,
         .accepts = isAccountId, .convert = setCustomChoice},
    };
  }();
  return list;
}

std::vector<int> adjustmentLevels() {
  std::vector<int> levels;
  // Eleven even levels from -10 to 10; 0 leaves the printer's setting (setLevel).
  for (int level = -10; level <= 10; level += 2) levels.push_back(level);
  return levels;
}

bool acceptableVendorText(const std::string &text, size_t limit) {
  // Empty text, or text over the limit, fails; with 63, a 64-byte value fails. Every byte must be
  // 0x20 or above and not 0x7F, so newline fails while bytes above 0x7F pass.
  if (text.empty() || text.size() > limit) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7f;
  });
}
