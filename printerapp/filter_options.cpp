/*
 * Builds the ordered list of CUPS filter options for one job from its JobRequest and the model's
 * PPD capabilities. filterOptions runs one helper per concern in a fixed order. Each helper maps
 * IPP keywords to PPD choices through the tables and leaves out values the model does not offer.
 * setFilterOption replaces an existing name in place, so a later helper can overwrite an earlier
 * value without moving it. The watermark text is moved to the end last, and optionString flattens
 * the list into one escaped string.
 */
#include "printerapp/filter_options.h"

#include "common/ppd_keywords.h"

#include <algorithm>

namespace {

// Whole-string match against the choices the PPD lists for this finishing's option.
bool offers(const ModelCapabilities &caps, const FinishingChoice &finishing) {
  const std::vector<std::string> &choices = finishingChoicesOf(caps, finishing.option);
  return std::find(choices.begin(), choices.end(), finishing.choice) != choices.end();
}

void addSides(FilterOptions &options, const JobRequest &request, const ModelCapabilities &caps) {
  // With duplex, any sides value other than the two two-sided keywords, empty included, becomes
  // "None".
  if (!caps.duplex) return;
  if (request.sides == "two-sided-long-edge") setFilterOption(options, "Duplex", "DuplexNoTumble");
  else if (request.sides == "two-sided-short-edge") setFilterOption(options, "Duplex", "DuplexTumble");
  else setFilterOption(options, "Duplex", "None");
}

void addMedia(FilterOptions &options, const JobRequest &request, const ModelCapabilities &caps) {
  // choiceForKeyword gives an empty string for a keyword the model lacks, so that option is left
  // out and the PPD default stands.
  if (std::string size = choiceForKeyword(caps.sizes, request.mediaSize); !size.empty())
    setFilterOption(options, "PageSize", size);
  if (std::string slot = choiceForKeyword(caps.sources, request.mediaSource); !slot.empty())
    setFilterOption(options, "InputSlot", slot);
  if (std::string type = choiceForKeyword(caps.types, request.mediaType); !type.empty())
    setFilterOption(options, "MediaType", type);
}

// The PostScript model prints in colour and saves toner its own way; the raster models print
// grey at one of their resolutions.
void addColorAndQuality(FilterOptions &options, const JobRequest &request, const ModelCapabilities &caps,
                        ModelKind kind) {
  if (kind == ModelKind::PostScript) {
    // Any mode but "color", such as "auto" or empty, maps to Gray.
    setFilterOption(options, "ColorModel", request.colorMode == "color" ? "CMYK" : "Gray");
    if (request.quality == "draft") setFilterOption(options, ppdkey::kPostScriptEcoprint, "Level1");
    return;
  }
  setFilterOption(options, "ColorModel", "Gray");
  // 0 or an unlisted resolution sets nothing; for example, 600 among {300, 600} gives "600dpi".
  if (request.resolution > 0 &&
      std::find(caps.resolutions.begin(), caps.resolutions.end(), request.resolution) != caps.resolutions.end())
    setFilterOption(options, "Resolution", std::to_string(request.resolution) + "dpi");
  if (request.quality == "draft") setFilterOption(options, ppdkey::kRasterEcoprint, "ON");
}

void addCollation(FilterOptions &options, const JobRequest &request) {
  if (request.documentHandling.empty()) return;
  setFilterOption(options, "multiple-document-handling", request.documentHandling);
  // Collation is requested only for more than one copy, with any handling except uncollated
  // copies.
  if (request.copies > 1 && request.documentHandling != "separate-documents-uncollated-copies")
    setFilterOption(options, "Collate", "True");
}

void addFinishings(FilterOptions &options, const JobRequest &request, const ModelCapabilities &caps) {
  // Keywords that are not in the table, or that the model does not offer, are dropped. Two
  // keywords for the same option leave the later one's choice.
  for (const std::string &keyword : request.finishings)
    for (const FinishingChoice &entry : finishingChoices())
      if (keyword == entry.keyword && offers(caps, entry)) setFilterOption(options, entry.option, entry.choice);
}

// Each vendor value the model takes, through its attribute's rule and conversion.
void addVendorOptions(FilterOptions &options, const JobRequest &request, ModelKind kind) {
  for (const VendorAttribute &attribute : vendorAttributes()) {
    auto found = request.vendor.find(attribute.name);
    // An empty value counts as absent, and a value that accepts() refuses is skipped without a
    // message.
    if (found == request.vendor.end() || found->second.empty()) continue;
    if (attribute.postScriptOnly && kind != ModelKind::PostScript) continue;
    if (attribute.accepts(attribute, found->second)) attribute.convert(attribute, found->second, options);
  }
}

// tavfilter takes a custom watermark text from the first "=Custom." after the "Wtxt" key, even one
// in a later option: an access code or account number ("Custom.4711") set after it would be
// printed as the watermark. Nothing follows the text, so only its own value can match.
void keepWatermarkTextLast(FilterOptions &options) {
  auto text = std::find_if(options.begin(), options.end(),
                           [](const auto &option) { return option.first == ppdkey::kWatermarkText; });
  // rotate moves the single matching entry to the end and keeps the others in order. There is at
  // most one, because every option here goes through setFilterOption.
  if (text != options.end()) std::rotate(text, text + 1, options.end());
}

}  // namespace

std::vector<std::string> supportedFinishings(const ModelCapabilities &caps) {
  std::vector<std::string> keywords;
  for (const FinishingChoice &entry : finishingChoices())
    if (offers(caps, entry)) keywords.emplace_back(entry.keyword);
  return keywords;
}

FilterOptions filterOptions(const JobRequest &request, const ModelCapabilities &caps, ModelKind kind) {
  FilterOptions options;
  addSides(options, request, caps);
  addMedia(options, request, caps);
  addColorAndQuality(options, request, caps, kind);
  addCollation(options, request);
  addFinishings(options, request, caps);
  addVendorOptions(options, request, kind);
  // This must follow the vendor options, since they are what can add custom values after the text.
  keepWatermarkTextLast(options);
  return options;
}

std::string optionString(const FilterOptions &options) {
  std::string text;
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
