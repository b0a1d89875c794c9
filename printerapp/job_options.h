// IPP job attributes -> the job options the filters read (CUPS option names and values), in
// one table, and the CUPS option string (argument 5 of a filter) made from them.
#pragma once

#include "printerapp/models.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// What a job asked for, in IPP's words.
struct JobRequest {
  int copies = 1;
  std::string sides;              // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
  std::string mediaSize;          // PWG media name ("iso_a4_210x297mm")
  std::string mediaSource;        // "tray-2"
  std::string mediaType;          // "stationery"
  std::string colorMode;          // "color", "monochrome", ...
  std::string quality;            // "draft", "normal", "high"
  std::string documentHandling;   // multiple-document-handling
  int resolution = 0;             // dots per inch
  std::vector<std::string> finishings;        // finishings keywords ("staple-top-left")
  std::map<std::string, std::string> vendor;  // our vendor attributes, name -> value
};

using FilterOptions = std::vector<std::pair<std::string, std::string>>;

// Vendor job attributes: watermark, covers, inserted and interleaved sheets, colour and grey
// adjustments, private print and accounting, with their "-supported" keywords where the value
// is a choice.
struct VendorAttribute {
  const char *name;
  const char *ppdOption;                      // the option it sets
  std::vector<ChoiceKeyword> choices;         // empty: free text (or a level), checked by the entry's rule
  bool postScriptOnly;
  // An adjustment level: an integer from -10 to +10 in steps of 2, as the PPD's choices, which
  // counts only with this switch option on.
  const char *levelSwitch = nullptr;
  // A per-job value only: no printer default, so the web interface never shows one back.
  bool perJobOnly = false;
};

// The levels an adjustment attribute takes (its "-supported" list).
std::vector<int> adjustmentLevels();
const std::vector<VendorAttribute> &vendorAttributes();

// A finishing template as clients send it, as our keyword: CUPS 2.4's driverless queues send the
// PPD choice name ("StapleTopLeft") where IPP has "staple-top-left". Empty when unknown.
std::string finishingKeyword(const std::string &templateName);

// The standard finishings keywords a model can carry out, in the order the table lists them.
std::vector<std::string> supportedFinishings(const ModelCapabilities &caps);

// The filter options for a request on a model; values the model does not offer are left out,
// so the filter keeps its PPD default.
FilterOptions filterOptions(const JobRequest &request, const ModelCapabilities &caps, ModelKind kind);

// The options as one CUPS option string: NAME=VALUE separated by blanks, with blanks, quotes and
// backslashes escaped by a backslash, as the scheduler writes argument 5.
std::string optionString(const FilterOptions &options);

// True when text is safe to hand on as a vendor value: printable, at most limit bytes.
bool acceptableVendorText(const std::string &text, size_t limit);
