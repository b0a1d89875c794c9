/*
 * Builds a job's filter options from a JobRequest and a model's capabilities, and writes them as
 * one CUPS option string. Two tables drive it: kFinishings maps each finishings keyword to a PPD
 * option and choice, guarded by the capability list that must hold that choice, and
 * vendorAttributes lists the vendor job attributes with their options and choices. filterOptions
 * sets the standard settings first, then finishings, then vendor attributes in table order. Each
 * goes through set, so a later value for an option replaces the earlier one in place. Values the
 * model lacks or a rule rejects are skipped, never rewritten.
 */
#include "printerapp/job_options.h"

#include <algorithm>
#include <cctype>

namespace {

// An exact, case-sensitive match anywhere in the list.
bool offers(const std::vector<std::string> &choices, const std::string &choice) {
  return std::find(choices.begin(), choices.end(), choice) != choices.end();
}

// Standard finishings keywords and the PPD choice each one selects, where the model has it.
struct FinishingMap {
  const char *keyword;
  const char *option;
  const char *choice;
  // Names which of the model's choice lists must hold choice, such as stapleChoices for Stpl.
  std::vector<std::string> ModelCapabilities::*choices;
};
// Several keywords share one choice: staple and staple-top-left both give Stpl=Front. Table order
// is the order supportedFinishings reports, and finishingKeyword returns the first match.
const FinishingMap kFinishings[] = {
    {"staple", "Stpl", "Front", &ModelCapabilities::stapleChoices},
    {"staple-top-left", "Stpl", "Front", &ModelCapabilities::stapleChoices},
    {"staple-top-right", "Stpl", "Rear", &ModelCapabilities::stapleChoices},
    {"staple-dual-top", "Stpl", "Center", &ModelCapabilities::stapleChoices},
    {"saddle-stitch", "Stpl", "BookletStitch", &ModelCapabilities::stapleChoices},
    {"punch", "Pnch", "2Hole", &ModelCapabilities::punchChoices},
    {"punch-dual-left", "Pnch", "2Hole", &ModelCapabilities::punchChoices},
    {"punch-triple-left", "Pnch", "3Hole", &ModelCapabilities::punchChoices},
    {"punch-quad-left", "Pnch", "4Hole", &ModelCapabilities::punchChoices},
    {"fold-half", "FldA", "Bifold", &ModelCapabilities::foldChoices},
    {"fold-letter", "FldA", "Trifold", &ModelCapabilities::foldChoices},
    {"booklet-maker", "TCBooklet", "Left", &ModelCapabilities::bookletChoices},
};

// Searches linearly by name. A repeat replaces the value but keeps the position of the first set.
void set(FilterOptions &options, const std::string &name, const std::string &value) {
  for (auto &option : options)
    if (option.first == name) {
      option.second = value;
      return;
    }
  options.emplace_back(name, value);
}

}  // namespace

std::string finishingKeyword(const std::string &templateName) {
  // Folding drops hyphens and underscores and lowercases the rest, so StapleTopLeft and
  // staple-top-left both fold to stapletopleft.
  auto folded = [](const std::string &text) {
    std::string out;
    for (char c : text)
      if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string wanted = folded(templateName);
  for (const FinishingMap &entry : kFinishings)
    if (folded(entry.keyword) == wanted) return entry.keyword;
  // An empty or unknown name matches no entry and gives an empty string.
  return {};
}

std::vector<std::string> supportedFinishings(const ModelCapabilities &caps) {
  std::vector<std::string> keywords;
  for (const FinishingMap &entry : kFinishings)
    if (offers(caps.*entry.choices, entry.choice)) keywords.emplace_back(entry.keyword);
  return keywords;
}

const std::vector<VendorAttribute> &vendorAttributes() {
  // One tray list is shared by the cover, insert and interleave sources.
  static const std::vector<ChoiceKeyword> trays = {
      {"MPTray", "by-pass-tray"}, {"Tray1", "tray-1"}, {"Tray2", "tray-2"}, {"Tray3", "tray-3"}};
  // Built once, on the first call. The fields are positional: name, PPD option, choices,
  // PostScript only, then level switch and per-job only where they are given. Both watermark
  // entries set Wtxt.
  static const std::vector<VendorAttribute> list = {
      {"tavolen-watermark", "Wtxt",
       {{"None", "none"}, {"Confidential", "confidential"}, {"Original", "original"}, {"Copy", "copy"},
        {"DoNotPhotoCopy", "do-not-copy"}, {"Draft", "draft"}, {"Final", "final"}, {"Proof", "proof"}},
       true},
      {"tavolen-watermark-text", "Wtxt", {}, true},
      {"tavolen-covers", "TvCoverModeValue",
       {{"Off", "none"}, {"1", "front-printed-outside"}, {"3", "front-printed-both"}, {"16", "front-blank"},
        {"5", "front-back-printed-outside"}, {"15", "front-back-printed-both"}, {"32", "front-back-blank"}},
       true},
      {"tavolen-cover-source", "CvrM", trays, true},
      // Sheets inserted before the listed pages ("2,7"): blank or printed, and their tray.
      {"tavolen-insert-pages", "TvPageinsertNums", {}, true},
      {"tavolen-insert-kind", "TvPageinsertValue",
       {{"0", "blank"}, {"1", "printed-front"}, {"2", "printed-back"}, {"3", "printed-both"}}, true},
      {"tavolen-insert-source", "Pmed", trays, true},
      // A sheet after every page: blank, or a printed copy of the page.
      {"tavolen-interleave", "TvIntLvValue", {{"Off", "none"}, {"1", "blank-sheet"}, {"2", "printed-copy"}}, true},
      {"tavolen-interleave-source", "Tmed", trays, true},
      // Colour jobs: lightness, contrast and saturation; grey jobs: lightness and contrast.
      {"tavolen-color-lightness", "Cabt", {}, true, "Cadj"},
      {"tavolen-color-contrast", "Cact", {}, true, "Cadj"},
      {"tavolen-color-saturation", "Cast", {}, true, "Cadj"},
      {"tavolen-gray-lightness", "Malt", {}, true, "Madj"},
      {"tavolen-gray-contrast", "Mact", {}, true, "Madj"},
      {"tavolen-access-code", "TCCollate1", {}, true, nullptr, true},
      {"tavolen-account-id", "TvManagment", {}, false, nullptr, true},
  };
  return list;
}

std::vector<int> adjustmentLevels() {
  std::vector<int> levels;
  // This gives eleven levels: -10, -8, and so on up to 10.
  for (int level = -10; level <= 10; level += 2) levels.push_back(level);
  return levels;
}

// Decimal digits only; a byte above 0x7F is none (the character tests take unsigned bytes).
bool allDigits(const std::string &text) {
  // all_of is true for an empty string, so callers check the length themselves.
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool acceptableVendorText(const std::string &text, size_t limit) {
  // Empty text is refused as well as text over the limit, while bytes of 0x80 and above pass.
  if (text.empty() || text.size() > limit) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7f;
  });
}

FilterOptions filterOptions(const JobRequest &request, const ModelCapabilities &caps, ModelKind kind) {
  FilterOptions options;
  // Duplex is set only for a duplex model, and then always: any sides value other than the two
  // two-sided ones gives None.
  if (caps.duplex) {
    if (request.sides == "two-sided-long-edge") set(options, "Duplex", "DuplexNoTumble");
    else if (request.sides == "two-sided-short-edge") set(options, "Duplex", "DuplexTumble");
    else set(options, "Duplex", "None");
  }
  // An empty choice means the model has no match, so the option keeps the PPD default.
  if (std::string size = choiceForKeyword(caps.sizes, request.mediaSize); !size.empty()) set(options, "PageSize", size);
  if (std::string slot = choiceForKeyword(caps.sources, request.mediaSource); !slot.empty())
    set(options, "InputSlot", slot);
  if (std::string type = choiceForKeyword(caps.types, request.mediaType); !type.empty())
    set(options, "MediaType", type);
  // PostScript models follow the colour mode. Other models always get Gray, and get a Resolution
  // only when the model lists that dpi; for example, 600 gives 600dpi.
  if (kind == ModelKind::PostScript) {
    set(options, "ColorModel", request.colorMode == "color" ? "CMYK" : "Gray");
    if (request.quality == "draft") set(options, "Ecop", "Level1");
  } else {
    set(options, "ColorModel", "Gray");
    if (request.resolution > 0 &&
        std::find(caps.resolutions.begin(), caps.resolutions.end(), request.resolution) != caps.resolutions.end())
      set(options, "Resolution", std::to_string(request.resolution) + "dpi");
    if (request.quality == "draft") set(options, "TCEcoprint", "ON");
  }
  // With no handling given, neither option is set. Otherwise Collate is added for more than one
  // copy, unless uncollated copies were asked for.
  if (!request.documentHandling.empty()) {
    set(options, "multiple-document-handling", request.documentHandling);
    if (request.copies > 1 && request.documentHandling != "separate-documents-uncollated-copies")
      set(options, "Collate", "True");
  }
  // A later keyword for the same option wins: staple-top-left followed by staple-top-right leaves
  // Stpl=Rear.
  for (const std::string &keyword : request.finishings)
    for (const FinishingMap &entry : kFinishings)
      if (keyword == entry.keyword && offers(caps.*entry.choices, entry.choice)) set(options, entry.option, entry.choice);

  for (const VendorAttribute &attribute : vendorAttributes()) {
    auto found = request.vendor.find(attribute.name);
    if (found == request.vendor.end() || found->second.empty()) continue;
    // PostScript-only entries are dropped for other models.
    if (attribute.postScriptOnly && kind != ModelKind::PostScript) continue;
    const std::string &value = found->second;
    std::string name = attribute.name;
    if (!attribute.choices.empty()) {
      // A keyword outside the entry's choices is dropped.
      std::string choice = choiceForKeyword(attribute.choices, value);
      if (choice.empty()) continue;
      if (name == "tavolen-watermark") {
        // The none watermark sets nothing, not even Wren. tavolen-watermark-text comes later in
        // the table, so its Wtxt replaces this one when a job sends both.
        if (choice == "None") continue;
        set(options, "Wren", "True");
      }
      set(options, attribute.ppdOption, choice);
    } else if (attribute.levelSwitch) {
      // Only the PPD's levels; 0 leaves the printer's own setting alone.
      std::vector<int> levels = adjustmentLevels();
      // The value is matched as text: 4 or -6 match, while +4 or 04 match nothing and are dropped.
      auto level = std::find_if(levels.begin(), levels.end(), [&](int l) { return std::to_string(l) == value; });
      if (level == levels.end() || *level == 0) continue;
      set(options, attribute.levelSwitch, "True");
      set(options, attribute.ppdOption, value);
    } else if (name == "tavolen-watermark-text") {
      // The PPD's custom text takes at most 63 bytes.
      if (!acceptableVendorText(value, 63)) continue;
      set(options, "Wren", "True");
      set(options, "Wtxt", "Custom." + value);
    } else if (name == "tavolen-insert-pages") {
      // Page numbers separated by commas, as the PPD's custom page list (63 bytes at most).
      if (!acceptableVendorText(value, 63) || !std::all_of(value.begin(), value.end(), [](char c) {
            // Each byte must be a digit or a comma, as in 2,7.
            return c == ',' || std::isdigit(static_cast<unsigned char>(c));
          }))
        continue;
      set(options, "Pins", "On");
      set(options, "TvPageinsertNums", "Custom." + value);
    } else if (name == "tavolen-access-code") {
      // Four digits, as the PPD's custom private-print choice takes them.
      if (value.size() != 4 || !allDigits(value)) continue;
      set(options, "TCCollate1", "Custom." + value);
    } else if (name == "tavolen-account-id") {
      // One to eight digits: 12345678 passes, while 123456789 is dropped.
      if (value.empty() || value.size() > 8 || !allDigits(value)) continue;
      set(options, "TvManagment", "Custom." + value);
    }
  }
  return options;
}

std::string optionString(const FilterOptions &options) {
  std::string text;
  // A blank goes only between pairs, and no options give an empty string.
  for (const auto &[name, value] : options) {
    if (!text.empty()) text += ' ';
    text += name;
    text += '=';
    for (char c : value) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\\' || c == '\'' || c == '"') text += '\\';
      text += c;
    }
  }
  return text;
}
