#include "psfilter/job_settings.h"

#include "common/option_file.h"
#include "psfilter/watermark.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int intValue(const char *text) { return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0; }
float floatValue(const char *text) { return text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f; }
int tenths(const char *text) { return text ? static_cast<int>(std::strtod(text, nullptr) * 10.0) : 0; }
bool isTrue(const char *text) { return text && (std::string_view(text) == "True" || std::string_view(text) == "true"); }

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

void readJobOptions(JobSettings &s, const CupsOptions &o, const JobArguments &args) {
  if (const char *nup = o.get("number-up")) {
    s.nup = intValue(nup);
  } else if (const char *rows = o.get("com.apple.print.PrintSettings.PMLayoutRows..n.")) {
    const char *cols = o.get("com.apple.print.PrintSettings.PMLayoutColumns..n.");
    s.nup = cols ? intValue(rows) * intValue(cols) : 1;
  } else {
    s.nup = 1;
  }

  s.jobInfo = std::make_unique<JobInfo>();
  JobInfo &info = *s.jobInfo;
  info.jobName = fitText(args.title);
  info.username = unescapeUserName(fitText(args.user));
  info.jobAccountingFlag = 0;

  if (const char *rot = o.get("Rot")) info.rotCode = intValue(rot);
  info.privatePrintFlag = o.get("AccessCodeValue") ? 1 : 0;
  s.borderFlag = o.get("page-border") ? 1 : 0;

  if (const char *duplex = o.get("Duplex")) {
    std::string_view d(duplex);
    if (d == "DuplexNoTumble") s.duplexNum = 2, s.duplexFlag = 1;
    else if (d == "DuplexTumble") s.duplexNum = 1, s.duplexFlag = 1;
    else if (d == "None") s.duplexNum = 0, s.duplexFlag = 0;
  }

  s.watermarkCode = "Off";
  if (isTrue(o.get("Wren"))) {
    s.watermarkCode = "On";
    // A marker file left for this job id and title switches the watermark off once.
    const std::string &id = args.jobId, &title = args.title;
    if (id.find('/') == std::string::npos && title.find('/') == std::string::npos &&
        takeWatermarkMarker("/tmp/" + id + "_" + title))
      s.watermarkCode = "Off";
  }
  s.watermarkCustomText.clear();

  s.adjustmentCode = (isTrue(o.get("Cadj")) || isTrue(o.get("Madj"))) ? "On" : "Off";
  if (s.adjustmentCode == "On") {
    const char *method = o.get("AdjustmentMethod");
    s.adjustmentMethod = method && std::string_view(method) == "Attribute" ? "Attribute" : "All";
  }

  const char *orientation =
      o.get("com.apple.print.subTicket.page_format_ticket..d.com.apple.print.PageFormat.PMOrientation..n.");
  s.orientationFlag = orientation ? intValue(orientation) - 1 : 0;

  s.covermodeButtonState = intValue(o.get("TvCovermodeRadioButtonState"));
  s.covermodeCode = intValue(o.get("TvCoverModeValue"));
  s.transparencyinterleavingCode = intValue(o.get("TvIntLvValue"));

  const char *pins = o.get("Pins");
  s.pageinsertState = fitText(pins ? pins : "Off");
  const char *slot = o.get("InputSlot");
  s.inputSlot = fitText(slot ? slot : "");

  if (s.pageinsertState == "On") {
    if (const char *code = o.get("TvPageinsertValue")) s.pageinsertCode = intValue(code);
    // A print dialog sends the PPD's custom page list as "Custom.3,7".
    if (const char *nums = o.get("TvPageinsertNums")) {
      std::string_view list(nums);
      if (list.starts_with("Custom.")) list.remove_prefix(7);
      s.pageinsertValue = fitText(list);
    }
  } else {
    s.pageinsertCode = -1;
    s.pageinsertValue.clear();
  }

  // Covers, inserts and interleaving are not combined with n-up.
  if (s.nup > 1) {
    s.pageinsertCode = -1;
    s.covermodeCode = 0;
    s.transparencyinterleavingCode = 0;
  }

  const char *model = o.get("ColorModel");
  if (model && std::string_view(model) == "CMYK") {
    s.colorMode = 1;
    s.brightnessValue = floatValue(o.get("Cabt"));
    s.contrastValue = floatValue(o.get("Cact"));
    s.hueMaster = static_cast<float>(intValue(o.get("CaHueMaster")));
    s.hueRed = floatValue(o.get("CaHr"));
    s.hueYellow = floatValue(o.get("CaHy"));
    s.hueGreen = floatValue(o.get("CaHg"));
    s.hueCyan = floatValue(o.get("CaHc"));
    s.hueBlue = floatValue(o.get("CaHb"));
    s.hueMagenta = floatValue(o.get("CaHm"));
    s.saturationValue = floatValue(o.get("Cast"));
    s.cyanRed = floatValue(o.get("CaCR"));
    s.magentaGreen = floatValue(o.get("CaMG"));
    s.yellowBlue = floatValue(o.get("CaYB"));
  } else {
    s.colorMode = 0;
    s.brightnessMonoValue = tenths(o.get("Malt"));
    s.contrastMonoValue = tenths(o.get("Mact"));
  }

  s.ecoprintForcedFlag = 0;
  s.duplexConflictFlag = 0;
  s.ecoprintConflictFlag = 0;
}

namespace {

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
      set.*m.field = floatValue(v->c_str());
  if (auto v = readOptionFileValue(file, std::string(monoPrefix) + "Malt"))
    set.brightnessMonoValue = floatValue(v->c_str());
  if (auto v = readOptionFileValue(file, std::string(monoPrefix) + "Mact"))
    set.contrastMonoValue = floatValue(v->c_str());
}

}  // namespace

void applyUserOptionFile(JobSettings &s, std::string_view jobOptionText, const OptionFile &file) {
  if (!userIsKnown(file.user.c_str())) return;
  JobInfo &info = s.info();

  std::string custom = extractCustomOptionText(jobOptionText, "Wtxt", 64);
  if (isCustomWatermarkText(custom)) s.watermarkCustomText = custom;

  auto value = [&](const char *key) { return readOptionFileValue(file, key); };
  auto setInt = [&](const char *key, int &field) { if (auto v = value(key)) field = intValue(v->c_str()); };
  auto setFloat = [&](const char *key, float &field) { if (auto v = value(key)) field = floatValue(v->c_str()); };
  auto setTenths = [&](const char *key, int &field) { if (auto v = value(key)) field = tenths(v->c_str()); };
  auto setText = [&](const char *key, std::string &field) { if (auto v = value(key)) field = fitText(*v); };

  setText("CustomWatermarkSet", s.watermarkCustomText);
  setText("CustomJobName", info.jobName);
  if (value("AccessCode") || value("PrivatePrint")) info.privatePrintFlag = 1;
  if (value("CustomBox")) info.privatePrintFlag = 1;
  if (value("CustomAccountID")) info.jobAccountingFlag = 1;
  setInt("TvCovermodeRadioButtonState", s.covermodeButtonState);
  setInt("TvCoverModeValue", s.covermodeCode);
  setInt("TvIntLvValue", s.transparencyinterleavingCode);
  setText("Pins", s.pageinsertState);
  setInt("TvPageinsertValue", s.pageinsertCode);
  setText("TvPageinsertNums", s.pageinsertValue);
  setFloat("fCaHueMaster", s.hueMaster);
  setFloat("fCaHr", s.hueRed);
  setFloat("fCaHy", s.hueYellow);
  setFloat("fCaHg", s.hueGreen);
  setFloat("fCaHc", s.hueCyan);
  setFloat("fCaHb", s.hueBlue);
  setFloat("fCaHm", s.hueMagenta);
  setFloat("fCabt", s.brightnessValue);
  setFloat("fCact", s.contrastValue);
  setFloat("fCast", s.saturationValue);
  setFloat("fCaCR", s.cyanRed);
  setFloat("fCaMG", s.magentaGreen);
  setFloat("fCaYB", s.yellowBlue);
  setTenths("Malt", s.brightnessMonoValue);
  setTenths("Mact", s.contrastMonoValue);
  applyAdjustSet(file, s.textAdjust, "fTCa", "T");
  applyAdjustSet(file, s.imageAdjust, "fRCa", "R");
  applyAdjustSet(file, s.graphicsAdjust, "fVCa", "V");

  static const char *const kColors[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char *const kLevels[] = {"Full", "High", "Med", "Low"};
  for (int c = 0; c < 4; ++c)
    for (int l = 0; l < 4; ++l)
      setInt((std::string("ColBal") + kColors[c] + kLevels[l]).c_str(), s.colorBalance[4 * c + l]);
}

std::string stampJobName(const JobSettings &settings, size_t size) {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%y%m%d %H%M%S", &local);
  const std::string &name = settings.info().jobName;
  std::string out = name.substr(0, utf8Cut(name, size - 15));
  out += ' ';
  out += stamp;
  if (out.size() > size - 1) out.resize(size - 1);
  return out;
}
