// JobSettings: every driver feature of one tavfilter job, and how the job options and the
// printer option file fill it.
#pragma once

#include "common/handles.h"
#include "common/option_file.h"
#include "psfilter/job_arguments.h"

#include <array>
#include <memory>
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
  int privatePrintFlag = 0;
  std::string jobName;  // starts as the job title
  int rotCode = 0;
  int jobAccountingFlag = 0;
  int pageCount = 0;
  int firstPageLabel = 0;
  std::string username;  // argument 2, backslash escapes removed
};

struct JobSettings {
  std::string scratchText;
  std::unique_ptr<JobInfo> jobInfo;
  std::string watermarkCode;
  std::string watermarkCustomText;
  int covermodeCode = 0;
  int covermodeButtonState = 0;
  int transparencyinterleavingCode = 0;
  int pageinsertCode = 0;
  int duplexNum = 0;
  int ecoprintForcedFlag = 0;
  int duplexConflictFlag = 0;
  int ecoprintConflictFlag = 0;
  int nup = 0;
  std::string adjustmentCode;
  int colorMode = 0;
  float brightnessValue = 0, contrastValue = 0;
  int brightnessMonoValue = 0, contrastMonoValue = 0;  // tenths
  float hueMaster = 0, hueRed = 0, hueYellow = 0, hueGreen = 0, hueCyan = 0, hueBlue = 0, hueMagenta = 0;
  float saturationValue = 0;
  float cyanRed = 0, magentaGreen = 0, yellowBlue = 0;
  ColorAdjustSet textAdjust, imageAdjust, graphicsAdjust;
  std::array<int, 16> colorBalance{};
  std::string adjustmentMethod;
  std::string inputSlot;
  std::string pageinsertValue;
  std::string pageinsertState;
  std::string frontCoverStr, backCoverStr, cvmediaStr, timediaStr, pimediaStr;
  int duplexFlag = 0;
  int pdfFlag = 0;
  int orientationFlag = 0;
  int borderFlag = 0;

  JobInfo &info() { return *jobInfo; }
  const JobInfo &info() const { return *jobInfo; }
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
