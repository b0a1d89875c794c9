// JobSettings: every driver feature of one tavfilter job, and how the job options and the
// printer option file fill it.
#pragma once

#include "common/handles.h"
#include "common/option_file.h"
#include "psfilter/job_arguments.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Text fields of the record hold at most this many bytes (plus the terminator the printer
// tools expect), so a longer option value is cut there.
constexpr size_t kSettingsTextBytes = 5120;

struct ColorAdjustSet {
  float hueMaster = 0, hueRed = 0, hueYellow = 0, hueGreen = 0, hueCyan = 0, hueBlue = 0, hueMagenta = 0;
  float saturationValue = 0, brightnessValue = 0, contrastValue = 0;
  float cyanRed = 0, magentaGreen = 0, yellowBlue = 0;
  float brightnessMonoValue = 0, contrastMonoValue = 0;
};

struct JobInfo {
  // The job is held at the printer or sent to a mailbox: "AccessCodeValue" among the job
  // options, or "AccessCode", "PrivatePrint" or "CustomBox" in the option file.
  bool privatePrint = false;
  std::string jobName;  // starts as the job title
  int rotCode = 0;
  bool accounting = false;  // "CustomAccountID" in the option file
  int pageCount = 0;
  int firstPageLabel = 0;
  std::string username;  // argument 2, backslash escapes removed
};

enum class Duplex { OneSided, LongEdge, ShortEdge };  // "Duplex": None, DuplexNoTumble, DuplexTumble
enum class ColorMode { Mono, Color };                 // "ColorModel": CMYK is colour, any other mono
// "TvIntLvValue": 1 puts a blank sheet after every page, 2 a sheet printed with the page (a
// value above 2 counts as 1; 0 or below, none).
enum class Interleave { None, BlankSheets, PrintedSheets };
// "AdjustmentMethod": Attribute adjusts text, images and graphics each; anything else all alike.
enum class ColorAdjustMethod { All, PerObject };

// "TvPageinsertValue": what an inserted sheet carries. A value above 3, which no dialog offers,
// still runs the page engine but inserts nothing.
enum class InsertedSheet { Blank, PageOnFirstSide, PageOnSecondSide, PagesOnBothSides, Nothing };
struct SheetInserts {
  InsertedSheet sheet = InsertedSheet::Blank;
  std::string pages;  // "TvPageinsertNums": the pages the sheets go in front of, "3,7"
};

struct JobSettings {
  JobInfo info;
  bool watermark = false;  // "Wren" true, unless the job's marker file switched it off
  std::string watermarkCustomText;
  int covermodeCode = 0;  // "TvCoverModeValue": the CoverBits of the covers still to place
  bool bothCovers = false;  // "TvCovermodeRadioButtonState" 2: the dialog chose front and back covers
  Interleave interleave = Interleave::None;
  std::optional<SheetInserts> inserts;  // "Pins" On (or the option file's "TvPageinsertValue")
  Duplex duplex = Duplex::OneSided;
  // What the print policy changed: toner saving forced, and a duplex or toner-saving mark that
  // conflicts with another choice of the PPD.
  bool ecoprintForced = false;
  bool duplexConflict = false;
  bool ecoprintConflict = false;
  std::optional<ColorAdjustMethod> colorAdjust;  // "Cadj" or "Madj" true
  ColorMode colorMode = ColorMode::Mono;
  float brightnessValue = 0, contrastValue = 0;
  int brightnessMonoValue = 0, contrastMonoValue = 0;  // tenths
  float hueMaster = 0, hueRed = 0, hueYellow = 0, hueGreen = 0, hueCyan = 0, hueBlue = 0, hueMagenta = 0;
  float saturationValue = 0;
  float cyanRed = 0, magentaGreen = 0, yellowBlue = 0;
  ColorAdjustSet textAdjust, imageAdjust, graphicsAdjust;
  std::array<int, 16> colorBalance{};
  std::string frontCoverStr, backCoverStr, cvmediaStr, timediaStr, pimediaStr;
  bool landscape = false;  // the Mac print dialog's page orientation is not portrait
  bool pageBorder = false;  // "page-border": pages end with ESPshowpage

  bool twoSided() const { return duplex != Duplex::OneSided; }
};

// A settings text cut to what the record holds.
std::string fitText(std::string_view value);

// Fresh settings from the job options, the title, user and job id (the watermark marker).
void readJobOptions(JobSettings &settings, const CupsOptions &options, const JobArguments &args);
// For a user known to the system (file.user): the custom watermark text of the job options and
// the settings of the printer option file.
void applyUserOptionFile(JobSettings &settings, std::string_view jobOptionText, const OptionFile &file);

// The job name shortened to size - 15 bytes (never splitting a two-byte UTF-8 character),
// a blank, and the local time as "%y%m%d %H%M%S"; at most size - 1 bytes.
std::string stampJobName(const JobSettings &settings, size_t size);

// The byte count of name that fits limit bytes without splitting a two-byte UTF-8 character
// (one byte fewer when the first byte left out is a continuation byte).
size_t utf8Cut(std::string_view name, size_t limit);

std::string unescapeUserName(std::string_view name);

// Whether the job's user is known to the system's user database.
bool userIsKnown(const char *user);

// Whether the watermark-skip marker at path is one to honour (a plain file with one name,
// owned by the filter's user or root, not a link); such a marker is removed.
bool takeWatermarkMarker(const std::string &path);

// True when one string is a prefix of the other (so an empty text matches every prefix).
bool prefixMatch(std::string_view text, std::string_view prefix);
// The first decimal number in a text, modulo 2^32; 0 when there is none.
unsigned int firstNumber(std::string_view text);
