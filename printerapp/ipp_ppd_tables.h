// The printer application's tables between IPP and the models' PPDs: media sources and types,
// finishings, and our vendor job attributes, each with the rule that checks its value and the
// filter options it becomes. Nothing else in the application names a PPD choice for an IPP value.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

// One PPD choice and the IPP keyword it is offered as.
struct ChoiceKeyword {
  std::string choice;   // PPD choice keyword ("Tray2")
  std::string keyword;  // IPP keyword ("tray-2")
};

// The PPD choice for an IPP keyword, or empty when the table has none.
std::string choiceForKeyword(const std::vector<ChoiceKeyword> &table, const std::string &keyword);

// The job options handed to the filters (CUPS option names and values), in the order first set.
using FilterOptions = std::vector<std::pair<std::string, std::string>>;

// Sets name to value, in place when it is set already.
void setFilterOption(FilterOptions &options, const std::string &name, const std::string &value);

// "media-source" keywords of the PPD's InputSlot choices, and "media-type" keywords of its
// MediaType choices; a PPD choice missing here is not offered.
const std::vector<ChoiceKeyword> &sourceKeywords();
const std::vector<ChoiceKeyword> &typeKeywords();

// A standard finishings keyword and the PPD choice it selects, where the model has that choice.
struct FinishingChoice {
  const char *keyword;  // "staple-top-left"
  const char *option;   // "Stpl"
  const char *choice;   // "Front"
};
std::span<const FinishingChoice> finishingChoices();

// The PPD options the finishings set, each once, in the table's order.
std::vector<const char *> finishingOptions();

// A finishing template as clients send it, as our keyword: CUPS 2.4's driverless queues send the
// PPD choice name ("StapleTopLeft") where IPP has "staple-top-left". Empty when unknown.
std::string finishingKeyword(const std::string &templateName);

// Vendor job attributes: watermark, covers, inserted and interleaved sheets, colour and grey
// adjustments, private print and accounting.
struct VendorAttribute {
  const char *name;
  const char *ppdOption;               // the option it sets
  std::vector<ChoiceKeyword> choices;  // a keyword attribute's values ("-supported"); empty otherwise
  bool postScriptOnly = false;
  // An adjustment level: an integer from -10 to +10 in steps of 2, as the PPD's choices, which
  // counts only with this switch option on.
  const char *levelSwitch = nullptr;
  // A per-job value only: no printer default, so the web interface never shows one back.
  bool perJobOnly = false;
  // Whether the PPD takes value; one it does not take is dropped, so the filter keeps its default.
  bool (*accepts)(const VendorAttribute &attribute, const std::string &value) = nullptr;
  // The filter options an accepted value sets.
  void (*convert)(const VendorAttribute &attribute, const std::string &value, FilterOptions &options) = nullptr;
};

const std::vector<VendorAttribute> &vendorAttributes();

// The levels an adjustment attribute takes (its "-supported" list).
std::vector<int> adjustmentLevels();

// True when text is safe to hand on as a vendor value: printable, at most limit bytes.
bool acceptableVendorText(const std::string &text, size_t limit);
