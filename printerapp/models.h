// The three printer models as PAPPL drivers: what each one offers (media, sources, types,
// resolutions, colour, duplex, finishing, device ID) read from the model's own PPD, so that the
// printer application and the CUPS filters never disagree about a model.
#pragma once

#include "printerapp/ipp_ppd_tables.h"

#include <pappl/pappl.h>

#include <map>
#include <string>
#include <vector>

enum class ModelKind { PostScript, Raster };

struct ModelInfo {
  const char *driverName;   // "tavc3520": the PAPPL driver name and the PPD's base name
  const char *description;  // shown by "drivers" and the web interface
  ModelKind kind;
};

// What a model's PPD says, read once and kept for the life of the process (PAPPL keeps
// pointers into it).
struct ModelCapabilities {
  std::string ppdPath;
  std::string makeAndModel;
  std::string deviceId;                  // "*1284DeviceID" value
  int pagesPerMinute = 0;
  bool color = false;
  bool duplex = false;
  std::vector<ChoiceKeyword> sizes;      // PageSize choice -> PWG media name
  std::string defaultSize;               // PWG name of the PPD's default PageSize
  std::vector<ChoiceKeyword> sources;    // InputSlot choice -> media-source keyword
  std::vector<ChoiceKeyword> types;      // MediaType choice -> media-type keyword
  std::vector<int> resolutions;          // dots per inch, ascending
  int defaultResolution = 600;
  // The widest unprintable edge of any size (its ImageableArea), in hundredths of a millimetre:
  // PAPPL takes one margin for all sizes and sides, and none may promise more than the PPD does.
  int margin = 0;
  // The choices of each finishing option (finishingOptions()), by option keyword.
  std::map<std::string, std::vector<std::string>> finishingChoices;
};

// The choices a model has for a finishing option (none when its PPD lacks the option).
const std::vector<std::string> &finishingChoicesOf(const ModelCapabilities &caps, const char *option);

// The models this application drives, in the order "drivers" lists them.
const std::vector<ModelInfo> &models();
const ModelInfo *findModel(const char *driverName);

// The directory of the models' PPDs: $TAVOLEN_PPD_DIR, else where the package installs them.
std::string ppdDirectory();

// Reads a model's PPD; false (with the reason in error) when it cannot be opened.
bool readModelCapabilities(const ModelInfo &model, const std::string &ppdPath, ModelCapabilities &caps,
                           std::string &error);

// The capabilities of a model, read on first use from ppdDirectory(); null when its PPD cannot be
// read (the cause in error, when given).
const ModelCapabilities *modelCapabilities(const ModelInfo &model, std::string *error = nullptr);
