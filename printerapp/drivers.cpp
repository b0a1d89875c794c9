#include "printerapp/drivers.h"

#include "common/ppd_keywords.h"
#include "printerapp/filter_options.h"
#include "printerapp/ipp_ppd_tables.h"
#include "printerapp/job_runs.h"
#include "printerapp/models.h"
#include "printerapp/printer_status_poll.h"
#include "printerapp/ps_printer.h"
#include "printerapp/raster_printer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Supplies and state reasons from the printer itself, where its device lets us ask.
bool statusCallback(pappl_printer_t *printer) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  refreshPrinterStatus(printer, data.ppm_color > 0);
  return true;
}

// The printers have no light or sound we can reach; the request is logged for whoever watches.
void identifyCallback(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

void addKeywords(ipp_t *attrs, const char *name, const std::vector<const char *> &values) {
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), name, static_cast<int>(values.size()), nullptr,
                values.data());
}

// Attributes PAPPL does not derive from the driver data, and our vendor attributes.
ipp_t *driverAttributes(const ModelInfo &model, const ModelCapabilities &caps) {
  ipp_t *attrs = ippNew();
  // PAPPL 1.3 names its list "finishing-col-database" and lists staple and punch only; CUPS
  // builds the finishing choices of a driverless queue from "finishings-col-database", one
  // template each.
  std::vector<std::string> finishings = supportedFinishings(caps);
  if (!finishings.empty()) {
    finishings.insert(finishings.begin(), "none");
    ipp_attribute_t *database = nullptr;
    for (const std::string &keyword : finishings) {
      ipp_t *col = ippNew();
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "finishing-template", nullptr, keyword.c_str());
      if (!database)
        database = ippAddCollection(attrs, IPP_TAG_PRINTER, "finishings-col-database", col);
      else
        ippSetCollection(attrs, &database, ippGetCount(database), col);
      ippDelete(col);
    }
  }
  // A CUPS driverless queue forwards no vendor attribute (its IPP backend sends only what it maps
  // itself), but it does send the standard job-account-id when the printer takes one: it sets
  // tavolen-account-id for a job that names none.
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "job-account-id-supported", 1);
  ippAddOutOfBand(attrs, IPP_TAG_PRINTER, IPP_TAG_NOVALUE, "job-account-id-default");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr, "auto");
  addKeywords(attrs, "print-rendering-intent-supported", {"auto"});
  for (const VendorAttribute &attribute : vendorAttributes()) {
    if (attribute.postScriptOnly && model.kind != ModelKind::PostScript) continue;
    std::string supported = std::string(attribute.name) + "-supported";
    if (attribute.levelSwitch) {
      std::vector<int> levels = adjustmentLevels();
      ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supported.c_str(), static_cast<int>(levels.size()),
                     levels.data());
      ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, (std::string(attribute.name) + "-default").c_str(), 0);
      continue;
    }
    // Free text has no "-supported" list: PAPPL then keeps its default as text.
    if (attribute.choices.empty()) continue;
    std::vector<const char *> keywords;
    for (const ChoiceKeyword &choice : attribute.choices) keywords.push_back(choice.keyword.c_str());
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(keywords.size()), nullptr,
                  keywords.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (std::string(attribute.name) + "-default").c_str(), nullptr,
                 keywords.front());
  }
  return attrs;
}

void fillMedia(pappl_media_col_t &media, const std::string &sizeName, const char *source, int margin) {
  media = pappl_media_col_t{};
  pwg_media_t *pwg = pwgMediaForPWG(sizeName.c_str());
  std::strncpy(media.size_name, sizeName.c_str(), sizeof media.size_name - 1);
  if (pwg) {
    media.size_width = pwg->width;
    media.size_length = pwg->length;
  }
  media.bottom_margin = media.top_margin = media.left_margin = media.right_margin = margin;
  std::strncpy(media.source, source, sizeof media.source - 1);
  std::strncpy(media.type, "auto", sizeof media.type - 1);
}


// Who the printer is: its model, its own callbacks and the defaults PAPPL asks every driver for.
void describeModel(pappl_pr_driver_data_t &data, const ModelInfo &model, const ModelCapabilities &caps) {
  data.extension = const_cast<ModelInfo *>(&model);
  data.identify_cb = identifyCallback;
  data.status_cb = statusCallback;
  data.has_supplies = true;
  data.identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data.identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  std::strncpy(data.make_and_model, caps.makeAndModel.c_str(), sizeof data.make_and_model - 1);
  data.ppm = caps.pagesPerMinute > 0 ? caps.pagesPerMinute : 1;
  data.kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_ENVELOPE;
  data.orient_default = IPP_ORIENT_PORTRAIT;
  data.quality_default = IPP_QUALITY_NORMAL;
  data.content_default = PAPPL_CONTENT_AUTO;
  data.scaling_default = PAPPL_SCALING_AUTO;
}

// Colour modes and raster types, and the model kind's job callbacks.
void setColor(pappl_pr_driver_data_t &data, const ModelInfo &model) {
  if (model.kind == ModelKind::PostScript) {
    configurePostScriptDriver(data);
    data.ppm_color = data.ppm;
    data.color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data.color_default = PAPPL_COLOR_MODE_AUTO;
    data.raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  } else {
    configureRasterDriver(data);
    data.color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME;
    data.color_default = PAPPL_COLOR_MODE_MONOCHROME;
    // 8-bit grey only: the rows are halftoned by our own encoder, as the CUPS filter does.
    data.raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  }
}

void setResolutionsAndSides(pappl_pr_driver_data_t &data, const ModelCapabilities &caps) {
  int n = 0;
  for (int dpi : caps.resolutions) {
    if (n >= PAPPL_MAX_RESOLUTION) break;
    data.x_resolution[n] = data.y_resolution[n] = dpi;
    ++n;
  }
  data.num_resolution = n;
  data.x_default = data.y_default = caps.defaultResolution;
  if (caps.duplex) {
    data.duplex = PAPPL_DUPLEX_NORMAL;
    data.sides_supported = PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  } else {
    data.sides_supported = PAPPL_SIDES_ONE_SIDED;
  }
  data.sides_default = PAPPL_SIDES_ONE_SIDED;
}

// Sizes, sources (each loaded with the default size), types and the one output bin, with the
// PPD's margins.
void setMedia(pappl_pr_driver_data_t &data, const ModelCapabilities &caps) {
  data.left_right = data.bottom_top = caps.margin;
  data.num_media = 0;
  for (const ChoiceKeyword &size : caps.sizes)
    if (data.num_media < PAPPL_MAX_MEDIA) data.media[data.num_media++] = size.keyword.c_str();
  data.num_source = 0;
  for (const ChoiceKeyword &source : caps.sources) {
    // PAPPL offers "auto" itself.
    if (source.keyword == "auto") continue;
    if (data.num_source >= PAPPL_MAX_SOURCE) break;
    fillMedia(data.media_ready[data.num_source], caps.defaultSize, source.keyword.c_str(), caps.margin);
    data.source[data.num_source++] = source.keyword.c_str();
  }
  fillMedia(data.media_default, caps.defaultSize, data.num_source > 0 ? data.source[0] : "auto", caps.margin);
  data.num_type = 0;
  for (const ChoiceKeyword &type : caps.types)
    if (data.num_type < PAPPL_MAX_TYPE) data.type[data.num_type++] = type.keyword.c_str();
  data.num_bin = 1;
  data.bin[0] = "face-down";
  data.bin_default = 0;
}

// PAPPL's own finishings list: staple and punch, when the PPD has more than "None" of them (the
// full list goes out as "finishings-col-database", in driverAttributes).
void setFinishings(pappl_pr_driver_data_t &data, const ModelCapabilities &caps) {
  data.finishings = PAPPL_FINISHINGS_NONE;
  if (finishingChoicesOf(caps, ppdkey::kStaple).size() > 1) data.finishings |= PAPPL_FINISHINGS_STAPLE;
  if (finishingChoicesOf(caps, ppdkey::kPunch).size() > 1) data.finishings |= PAPPL_FINISHINGS_PUNCH;
}

// The vendor attributes PAPPL keeps printer defaults of. Private-print codes and accounts stay
// per job: PAPPL's web interface shows a default in clear.
void setVendorAttributes(pappl_pr_driver_data_t &data, const ModelInfo &model) {
  data.num_vendor = 0;
  for (const VendorAttribute &attribute : vendorAttributes())
    if ((!attribute.postScriptOnly || model.kind == ModelKind::PostScript) && !attribute.perJobOnly)
      if (data.num_vendor < PAPPL_MAX_VENDOR) data.vendor[data.num_vendor++] = attribute.name;
}

}  // namespace

pappl_pr_driver_t *driverList(int &count) {
  static std::vector<pappl_pr_driver_t> list;
  if (list.empty())
    for (const ModelInfo &model : models()) {
      const ModelCapabilities *caps = modelCapabilities(model);
      list.push_back({model.driverName, model.description, caps ? caps->deviceId.c_str() : nullptr, nullptr});
    }
  count = static_cast<int>(list.size());
  return list.data();
}

const char *autoAddCallback(const char *, const char *, const char *deviceId, void *) {
  if (!deviceId) return nullptr;
  // Matched on the model field alone: printers put their own extra keys in the ID.
  cups_option_t *pairs = nullptr;
  int count = papplDeviceParseID(deviceId, &pairs);
  const char *mdl = cupsGetOption("MDL", count, pairs);
  if (!mdl) mdl = cupsGetOption("MODEL", count, pairs);
  const char *found = nullptr;
  for (const ModelInfo &model : models()) {
    const ModelCapabilities *caps = modelCapabilities(model);
    if (!caps || !mdl) continue;
    if (caps->deviceId.find(std::string("MDL:") + mdl + ";") != std::string::npos) found = model.driverName;
  }
  cupsFreeOptions(count, pairs);
  return found;
}

bool driverCallback(pappl_system_t *system, const char *driverName, const char *, const char *,
                    pappl_pr_driver_data_t *data, ipp_t **attrs, void *) {
  const ModelInfo *model = findModel(driverName);
  if (!model) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s'.", driverName ? driverName : "");
    return false;
  }
  std::string ppdError;
  const ModelCapabilities *caps = modelCapabilities(*model, &ppdError);
  if (!caps) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "No PPD for driver '%s' in %s: %s.", driverName, ppdDirectory().c_str(),
             ppdError.c_str());
    return false;
  }
  describeModel(*data, *model, *caps);
  setColor(*data, *model);
  wrapJobCallbacks(*data);
  setResolutionsAndSides(*data, *caps);
  setMedia(*data, *caps);
  setFinishings(*data, *caps);
  setVendorAttributes(*data, *model);
  *attrs = driverAttributes(*model, *caps);
  return true;
}
