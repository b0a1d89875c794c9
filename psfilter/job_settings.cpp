#include "psfilter/job_settings.h"

#include "common/date_stamp.h"
#include "common/handles.h"
#include "common/option_file.h"
#include "common/ppd_keywords.h"
#include "psfilter/custom_watermark_text.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Values are read by their leading number (0 when there is none). A value may hold any byte;
// the number ends at the first one that is not part of it.
int intValue(std::string_view text) { return static_cast<int>(std::strtol(std::string(text).c_str(), nullptr, 10)); }
float floatValue(std::string_view text) { return static_cast<float>(std::strtod(std::string(text).c_str(), nullptr)); }
// The job option's master hue counts in whole steps; the option file's may have a fraction.
float wholeValue(std::string_view text) { return static_cast<float>(intValue(text)); }
int tenths(std::string_view text) { return static_cast<int>(std::strtod(std::string(text).c_str(), nullptr) * 10.0); }
std::string textValue(std::string_view text) { return fitText(text); }
// A key whose mere presence switches a flag on.
bool present(std::string_view) { return true; }
bool isTrue(const char *text) { return text && (std::string_view(text) == "True" || std::string_view(text) == "true"); }

// One row of a settings table: a key, and where its value goes through which parser.
struct SettingRule {
  const char *key;
  void (*store)(JobSettings &settings, std::string_view value);
};

template <auto member, auto parse>
void into(JobSettings &s, std::string_view value) { s.*member = parse(value); }
template <auto member, auto parse>
void intoInfo(JobSettings &s, std::string_view value) { s.info.*member = parse(value); }

Interleave interleaveOf(int code) {
  if (code <= 0) return Interleave::None;
  return code == 2 ? Interleave::PrintedSheets : Interleave::BlankSheets;
}

void storeInterleave(JobSettings &s, std::string_view value) { s.interleave = interleaveOf(intValue(value)); }
void storeBothCovers(JobSettings &s, std::string_view value) { s.bothCovers = intValue(value) == 2; }

InsertedSheet insertedSheetOf(int code) { return code > 3 ? InsertedSheet::Nothing : static_cast<InsertedSheet>(code); }

// A negative code switches inserting off.
void storeInsertedSheet(JobSettings &s, std::string_view value) {
  const int code = intValue(value);
  if (code < 0) {
    s.inserts.reset();
    return;
  }
  if (!s.inserts) s.inserts.emplace();
  s.inserts->sheet = insertedSheetOf(code);
}

void storeInsertPages(JobSettings &s, std::string_view value) {
  if (s.inserts) s.inserts->pages = fitText(value);
}

constexpr SettingRule kSheetOptions[] = {
    {"TvCovermodeRadioButtonState", storeBothCovers},
    {ppdkey::kCoverMode, into<&JobSettings::covermodeCode, intValue>},
    {ppdkey::kInterleave, storeInterleave},
};

constexpr SettingRule kColourOptions[] = {
    {ppdkey::kColorLightness, into<&JobSettings::brightnessValue, floatValue>},
    {ppdkey::kColorContrast, into<&JobSettings::contrastValue, floatValue>},
    {"CaHueMaster", into<&JobSettings::hueMaster, wholeValue>},
    {"CaHr", into<&JobSettings::hueRed, floatValue>},
    {"CaHy", into<&JobSettings::hueYellow, floatValue>},
    {"CaHg", into<&JobSettings::hueGreen, floatValue>},
    {"CaHc", into<&JobSettings::hueCyan, floatValue>},
    {"CaHb", into<&JobSettings::hueBlue, floatValue>},
    {"CaHm", into<&JobSettings::hueMagenta, floatValue>},
    {ppdkey::kColorSaturation, into<&JobSettings::saturationValue, floatValue>},
    {"CaCR", into<&JobSettings::cyanRed, floatValue>},
    {"CaMG", into<&JobSettings::magentaGreen, floatValue>},
    {"CaYB", into<&JobSettings::yellowBlue, floatValue>},
};

constexpr SettingRule kMonoOptions[] = {
    {ppdkey::kGrayLightness, into<&JobSettings::brightnessMonoValue, tenths>},
    {ppdkey::kGrayContrast, into<&JobSettings::contrastMonoValue, tenths>},
};

// Sets every member of rules: an absent option reads as an empty value, so its number is 0.
void applyOptions(JobSettings &s, const CupsOptions &o, std::span<const SettingRule> rules) {
  for (const SettingRule &rule : rules) {
    const char *value = o.get(rule.key);
    rule.store(s, value ? value : "");
  }
}

struct DuplexChoice {
  std::string_view choice;
  Duplex duplex;
};
constexpr DuplexChoice kDuplexChoices[] = {
    {"DuplexNoTumble", Duplex::LongEdge}, {"DuplexTumble", Duplex::ShortEdge}, {"None", Duplex::OneSided}};

// Sheets per page side the job asks for: "number-up", else the Mac dialog's layout rows times columns.
int pagesPerSide(const CupsOptions &o) {
  if (const char *nup = o.get("number-up")) return intValue(nup);
  if (const char *rows = o.get("com.apple.print.PrintSettings.PMLayoutRows..n.")) {
    const char *cols = o.get("com.apple.print.PrintSettings.PMLayoutColumns..n.");
    return cols ? intValue(rows) * intValue(cols) : 1;
  }
  return 1;
}

// "Pins" On (exactly) asks for sheets; a print dialog sends the PPD's custom page list as "Custom.3,7".
std::optional<SheetInserts> insertsAsked(const CupsOptions &o) {
  const char *pins = o.get(ppdkey::kInsertOn);
  if (!pins || fitText(pins) != "On") return std::nullopt;
  SheetInserts inserts;
  if (const char *code = o.get(ppdkey::kInsertKind)) {
    const int value = intValue(code);
    if (value < 0) return std::nullopt;
    inserts.sheet = insertedSheetOf(value);
  }
  if (const char *nums = o.get(ppdkey::kInsertPages)) {
    std::string_view list(nums);
    if (list.starts_with(ppdkey::kCustomPrefix)) list.remove_prefix(ppdkey::kCustomPrefixLength);
    inserts.pages = fitText(list);
  }
  return inserts;
}

}  // namespace

size_t utf8Cut(std::string_view name, size_t limit) {
  if (name.size() <= limit) return name.size();
  if (limit > 0 && (static_cast<unsigned char>(name[limit]) & 0xC0) == 0x80) return limit - 1;
  return limit;
}

std::string fitText(std::string_view value) {
  return std::string(value.substr(0, kSettingsTextBytes - 1));
}

bool prefixMatch(std::string_view text, std::string_view prefix) {
  size_t n = text.size() < prefix.size() ? text.size() : prefix.size();
  return text.compare(0, n, prefix, 0, n) == 0;
}

unsigned int firstNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] < '0' || text[i] > '9')) ++i;
  unsigned int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<unsigned int>(text[i] - '0');
  return value;
}

std::string unescapeUserName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') {
      if (i + 1 >= name.size()) break;
      out.push_back(name[++i]);
      // The character after an escaped one is copied as it is, even a backslash.
      if (i + 1 < name.size()) out.push_back(name[++i]);
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

bool userIsKnown(const char *user) { return user && getpwnam(user) != nullptr; }

// Anyone can make a name in /tmp, so only a marker the print system itself could have left
// counts: a plain file (not a link, no second name) owned by the filter's user or root. The
// checks are made on the opened file itself, not again by name. The sticky /tmp keeps other
// users from replacing such a file before it is removed.
bool takeWatermarkMarker(const std::string &path) {
  // O_PATH opens nothing for reading, so a device or pipe planted there is not touched.
  const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                       (st.st_uid == geteuid() || st.st_uid == 0);
  close(fd);
  if (!trusted) return false;
  // A failed removal still switches the watermark off for this job.
  unlink(path.c_str());
  return true;
}

namespace {

// Any other Duplex value leaves the default.
void readDuplex(JobSettings &s, const CupsOptions &o) {
  const char *duplex = o.get("Duplex");
  if (!duplex) return;
  for (const DuplexChoice &c : kDuplexChoices) {
    if (c.choice != duplex) continue;
    s.duplex = c.duplex;
    break;
  }
}

void readWatermarkSwitch(JobSettings &s, const CupsOptions &o, const JobArguments &args) {
  s.watermark = false;
  if (isTrue(o.get(ppdkey::kWatermarkOn))) {
    // A marker file left for this job id and title switches the watermark off once.
    const std::string &id = args.jobId, &title = args.title;
    s.watermark = id.find('/') != std::string::npos || title.find('/') != std::string::npos ||
                  !takeWatermarkMarker("/tmp/" + id + "_" + title);
  }
  s.watermarkCustomText.clear();
}

void readColorAdjustSwitch(JobSettings &s, const CupsOptions &o) {
  s.colorAdjust.reset();
  if (isTrue(o.get(ppdkey::kColorAdjustOn)) || isTrue(o.get(ppdkey::kGrayAdjustOn)))
    s.colorAdjust = optionIs(o, "AdjustmentMethod", "Attribute") ? ColorAdjustMethod::PerObject : ColorAdjustMethod::All;
}

// Covers, inserted and interleaved sheets; none of them is combined with n-up.
void readSheets(JobSettings &s, const CupsOptions &o) {
  applyOptions(s, o, kSheetOptions);
  s.inserts = insertsAsked(o);
  if (pagesPerSide(o) > 1) {
    s.inserts.reset();
    s.covermodeCode = 0;
    s.interleave = Interleave::None;
  }
}

void readColourMode(JobSettings &s, const CupsOptions &o) {
  if (optionIs(o, "ColorModel", "CMYK")) {
    s.colorMode = ColorMode::Color;
    applyOptions(s, o, kColourOptions);
  } else {
    s.colorMode = ColorMode::Mono;
    applyOptions(s, o, kMonoOptions);
  }
}

}  // namespace

void readJobOptions(JobSettings &s, const CupsOptions &o, const JobArguments &args) {
  s.info = {};
  s.info.jobName = fitText(args.title);
  s.info.username = unescapeUserName(fitText(args.user));
  if (const char *rot = o.get("Rot")) s.info.rotCode = intValue(rot);
  s.info.privatePrint = o.get("AccessCodeValue") != nullptr;
  s.pageBorder = o.get("page-border") != nullptr;
  readDuplex(s, o);
  readWatermarkSwitch(s, o, args);
  readColorAdjustSwitch(s, o);
  const char *orientation =
      o.get("com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.");
  s.landscape = orientation && intValue(orientation) != 1;
  readSheets(s, o);
  readColourMode(s, o);
  s.ecoprintForced = false;
  s.duplexConflict = false;
  s.ecoprintConflict = false;
}

namespace {

// Printer option file keys in the order they are looked up; a key that is not there (or has
// an empty value) leaves its member as it is.
constexpr SettingRule kOptionFileKeys[] = {
    {"CustomWatermarkSet", into<&JobSettings::watermarkCustomText, textValue>},
    {"CustomJobName", intoInfo<&JobInfo::jobName, textValue>},
    {"AccessCode", intoInfo<&JobInfo::privatePrint, present>},
    {"PrivatePrint", intoInfo<&JobInfo::privatePrint, present>},
    {"CustomBox", intoInfo<&JobInfo::privatePrint, present>},
    {"CustomAccountID", intoInfo<&JobInfo::accounting, present>},
    {"TvCovermodeRadioButtonState", storeBothCovers},
    {"TvCoverModeValue", into<&JobSettings::covermodeCode, intValue>},
    {"TvIntLvValue", storeInterleave},
    // The option file's "Pins" does not switch inserting: its "TvPageinsertValue" does.
    {"TvPageinsertValue", storeInsertedSheet},
    {"TvPageinsertNums", storeInsertPages},
    {"fCaHueMaster", into<&JobSettings::hueMaster, floatValue>},
    {"fCaHr", into<&JobSettings::hueRed, floatValue>},
    {"fCaHy", into<&JobSettings::hueYellow, floatValue>},
    {"fCaHg", into<&JobSettings::hueGreen, floatValue>},
    {"fCaHc", into<&JobSettings::hueCyan, floatValue>},
    {"fCaHb", into<&JobSettings::hueBlue, floatValue>},
    {"fCaHm", into<&JobSettings::hueMagenta, floatValue>},
    {"fCabt", into<&JobSettings::brightnessValue, floatValue>},
    {"fCact", into<&JobSettings::contrastValue, floatValue>},
    {"fCast", into<&JobSettings::saturationValue, floatValue>},
    {"fCaCR", into<&JobSettings::cyanRed, floatValue>},
    {"fCaMG", into<&JobSettings::magentaGreen, floatValue>},
    {"fCaYB", into<&JobSettings::yellowBlue, floatValue>},
    {"Malt", into<&JobSettings::brightnessMonoValue, tenths>},
    {"Mact", into<&JobSettings::contrastMonoValue, tenths>},
};

// The per-object-class members in the order of their option-file key suffixes.
void applyAdjustSet(const OptionFile &file, ColorAdjustSet &set, std::string_view floatPrefix,
                    std::string_view monoPrefix) {
  struct Member { const char *suffix; float ColorAdjustSet::*field; };
  static const Member kMembers[] = {
      {"HueMaster", &ColorAdjustSet::hueMaster}, {"Hr", &ColorAdjustSet::hueRed},
      {"Hy", &ColorAdjustSet::hueYellow},        {"Hg", &ColorAdjustSet::hueGreen},
      {"Hc", &ColorAdjustSet::hueCyan},          {"Hb", &ColorAdjustSet::hueBlue},
      {"Hm", &ColorAdjustSet::hueMagenta},       {"bt", &ColorAdjustSet::brightnessValue},
      {"ct", &ColorAdjustSet::contrastValue},    {"st", &ColorAdjustSet::saturationValue},
      {"CR", &ColorAdjustSet::cyanRed},          {"MG", &ColorAdjustSet::magentaGreen},
      {"YB", &ColorAdjustSet::yellowBlue},
  };
  for (const Member &m : kMembers)
    if (auto v = readOptionFileValue(file, std::string(floatPrefix) + m.suffix))
      set.*m.field = floatValue(*v);
  if (auto v = readOptionFileValue(file, std::string(monoPrefix) + "Malt"))
    set.brightnessMonoValue = floatValue(*v);
  if (auto v = readOptionFileValue(file, std::string(monoPrefix) + "Mact"))
    set.contrastMonoValue = floatValue(*v);
}

}  // namespace

void applyUserOptionFile(JobSettings &s, std::string_view jobOptionText, const OptionFile &file) {
  if (!userIsKnown(file.user.c_str())) return;

  std::string custom = extractCustomOptionText(jobOptionText, ppdkey::kWatermarkText, 64);
  if (isCustomWatermarkText(custom)) s.watermarkCustomText = custom;

  for (const SettingRule &rule : kOptionFileKeys)
    if (auto v = readOptionFileValue(file, rule.key)) rule.store(s, *v);
  applyAdjustSet(file, s.textAdjust, "fTCa", "T");
  applyAdjustSet(file, s.imageAdjust, "fRCa", "R");
  applyAdjustSet(file, s.graphicsAdjust, "fVCa", "V");

  static const char *const kColors[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char *const kLevels[] = {"Full", "High", "Med", "Low"};
  for (int c = 0; c < 4; ++c)
    for (int l = 0; l < 4; ++l)
      if (auto v = readOptionFileValue(file, std::string("ColBal") + kColors[c] + kLevels[l]))
        s.colorBalance[4 * c + l] = intValue(*v);
}

std::string stampJobName(const JobSettings &settings, size_t size) {
  const std::string &name = settings.info.jobName;
  std::string out = name.substr(0, utf8Cut(name, size - 15));
  out += ' ';
  out += dateStamp();
  if (out.size() > size - 1) out.resize(size - 1);
  return out;
}
