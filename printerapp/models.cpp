#include "printerapp/models.h"

#include "common/handles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The IPP keyword of a PPD choice in table, or null when the table has none.
const char *keywordFor(const std::vector<ChoiceKeyword> &table, const std::string &choice) {
  for (const ChoiceKeyword &k : table)
    if (k.choice == choice) return k.keyword.c_str();
  return nullptr;
}

std::vector<std::string> choicesOf(ppd_file_t *ppd, const char *keyword) {
  std::vector<std::string> choices;
  if (ppd_option_t *option = ppdFindOption(ppd, keyword))
    for (int i = 0; i < option->num_choices; ++i) choices.emplace_back(option->choices[i].choice);
  return choices;
}

// The PWG name of a PPD size, found by its dimensions (the PPD's own, which the filters' paper
// tables know), or a name of our own in PWG's form for a size PWG does not list.
std::string mediaNameFor(const ppd_size_t &size) {
  int width = PWG_FROM_POINTS(size.width), length = PWG_FROM_POINTS(size.length);
  // The PPD's whole points are up to half a point off the standard size of the same name.
  pwg_media_t *pwg = pwgMediaForPPD(size.name);
  if (pwg && pwg->pwg && std::abs(pwg->width - width) <= 100 && std::abs(pwg->length - length) <= 100) return pwg->pwg;
  pwg = pwgMediaForSize(width, length);
  if (pwg && pwg->pwg && std::strncmp(pwg->pwg, "custom_", 7) != 0) return pwg->pwg;
  std::string keyword;
  for (const char *p = size.name; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) keyword += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (keyword.empty()) return {};
  char name[128];
  // libcups picks the prefix and units ("oe_..._in" or "om_..._mm") from the dimensions.
  if (!pwgFormatSizeName(name, sizeof name, nullptr, keyword.c_str(), width, length, nullptr)) return {};
  return name;
}

// The widest margin of one size, in points; 0 for a size without an imageable area.
float widestMargin(const ppd_size_t &size) {
  if (size.right <= size.left || size.top <= size.bottom) return 0;
  return std::max({size.left, size.bottom, size.width - size.right, size.length - size.top});
}

int dotsPerInch(const char *text) { return text ? std::atoi(text) : 0; }

}  // namespace

const std::vector<ModelInfo> &models() {
  static const std::vector<ModelInfo> list = {
      {"tavc3520", "Tavolen C3520 MFP (colour, PostScript)", ModelKind::PostScript},
      {"tavm4020", "Tavolen M4020 Finisher (monochrome, PCL raster)", ModelKind::Raster},
      {"tavm3540", "Tavolen M3540 MFP (monochrome, PCL raster)", ModelKind::Raster},
  };
  return list;
}

const ModelInfo *findModel(const char *driverName) {
  if (!driverName) return nullptr;
  for (const ModelInfo &model : models())
    if (std::strcmp(model.driverName, driverName) == 0) return &model;
  return nullptr;
}

std::string ppdDirectory() {
  if (const char *dir = std::getenv("TAVOLEN_PPD_DIR"); dir && *dir) return dir;
  return TAV_PPD_DIR;
}

namespace {

// Who the printer says it is.
void readIdentity(const ModelInfo &model, ppd_file_t *ppd, ModelCapabilities &caps) {
  // ppdc writes the maker into the model name.
  std::string maker = ppd->manufacturer ? ppd->manufacturer : "Tavolen";
  std::string name = ppd->modelname ? ppd->modelname : model.driverName;
  caps.makeAndModel = name.starts_with(maker + " ") ? name : maker + " " + name;
  if (ppd_attr_t *id = ppdFindAttr(ppd, "1284DeviceID", nullptr); id && id->value) caps.deviceId = id->value;
  caps.pagesPerMinute = ppd->throughput > 0 ? ppd->throughput : 0;
  caps.color = ppd->color_device != 0;
  caps.duplex = ppdFindOption(ppd, "Duplex") != nullptr;
}

// Sizes by their PWG names, the default among them, and the one margin for them all.
void readSizes(ppd_file_t *ppd, ModelCapabilities &caps) {
  ppd_option_t *pageSize = ppdFindOption(ppd, "PageSize");
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t &size = ppd->sizes[i];
    std::string name = mediaNameFor(size);
    if (name.empty()) continue;
    caps.sizes.push_back({size.name, name});
    if (pageSize && pageSize->defchoice[0] && std::strcmp(pageSize->defchoice, size.name) == 0)
      caps.defaultSize = name;
  }
  if (caps.defaultSize.empty() && !caps.sizes.empty()) caps.defaultSize = caps.sizes.front().keyword;
  float margin = 0;
  for (int i = 0; i < ppd->num_sizes; ++i) margin = std::max(margin, widestMargin(ppd->sizes[i]));
  caps.margin = PWG_FROM_POINTS(margin);
}

// The trays and media types that have an IPP keyword.
void readSourcesAndTypes(ppd_file_t *ppd, ModelCapabilities &caps) {
  for (const std::string &choice : choicesOf(ppd, "InputSlot"))
    if (const char *k = keywordFor(sourceKeywords(), choice))
      caps.sources.push_back({choice, k});
  for (const std::string &choice : choicesOf(ppd, "MediaType"))
    if (const char *k = keywordFor(typeKeywords(), choice))
      caps.types.push_back({choice, k});
}

// Resolutions in ascending order, with 600 dpi for a PPD that names no default.
void readResolutions(ppd_file_t *ppd, ModelCapabilities &caps) {
  for (const std::string &choice : choicesOf(ppd, "Resolution"))
    if (int dpi = dotsPerInch(choice.c_str()); dpi > 0) caps.resolutions.push_back(dpi);
  ppd_attr_t *defaultResolution = ppdFindAttr(ppd, "DefaultResolution", nullptr);
  caps.defaultResolution = defaultResolution ? dotsPerInch(defaultResolution->value) : 0;
  if (caps.defaultResolution <= 0) caps.defaultResolution = 600;
  if (caps.resolutions.empty()) caps.resolutions.push_back(caps.defaultResolution);
  std::sort(caps.resolutions.begin(), caps.resolutions.end());
}

}  // namespace

bool readModelCapabilities(const ModelInfo &model, const std::string &ppdPath, ModelCapabilities &caps,
                           std::string &error) {
  PpdHandle ppd(ppdOpenFile(ppdPath.c_str()));
  if (!ppd) {
    int line = 0;
    error = std::string("cannot open ") + ppdPath + ": " + ppdErrorString(ppdLastError(&line));
    return false;
  }
  caps.ppdPath = ppdPath;
  readIdentity(model, ppd.get(), caps);
  readSizes(ppd.get(), caps);
  readSourcesAndTypes(ppd.get(), caps);
  readResolutions(ppd.get(), caps);
  for (const char *option : finishingOptions()) caps.finishingChoices[option] = choicesOf(ppd.get(), option);
  return true;
}

const ModelCapabilities *modelCapabilities(const ModelInfo &model, std::string *error) {
  // Read once: PAPPL keeps pointers to the media and source names for the printer's life.
  static std::mutex lock;
  static std::map<std::string, ModelCapabilities> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto found = cache.find(model.driverName);
  if (found != cache.end()) return &found->second;
  ModelCapabilities caps;
  std::string problem;
  if (!readModelCapabilities(model, ppdDirectory() + "/" + model.driverName + ".ppd", caps, problem)) {
    if (error) *error = problem;
    return nullptr;
  }
  return &cache.emplace(model.driverName, std::move(caps)).first->second;
}

const std::vector<std::string> &finishingChoicesOf(const ModelCapabilities &caps, const char *option) {
  static const std::vector<std::string> kNone;
  auto found = caps.finishingChoices.find(option);
  return found != caps.finishingChoices.end() ? found->second : kNone;
}
