/*
 * Reads a raster job's options once into one RasterJobOptions record, drawing on the CUPS job
 * options, the raw option text (argument 5), the printer option file and the policy verdict. The
 * anonymous helpers map option strings to enums and numbers: every match is exact and
 * case-sensitive, and an absent or unlisted value falls back to the None or Default choice.
 * readRasterJobOptions calls readFinishing and readColorAdjust, then combines the two collate
 * checks. settleRasterPrivatePrint runs on its own, and its result comes in through
 * RasterOptionSources.privatePrint.
 */
#include "rasterfilter/raster_job_options.h"

#include "common/credentials.h"
#include "common/fatal.h"
#include "common/option_file.h"
#include "common/ppd_keywords.h"
#include "rasterfilter/option_text.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include <utility>

using namespace ppdkey;

namespace {

// Copies the value so the record owns it; an absent option gives nullopt rather than an empty
// string.
std::optional<std::string> optionValue(const CupsOptions &options, const char *name) {
  if (const char *value = options.get(name)) return std::string(value);
  return std::nullopt;
}

// The choice listed for an option's value, or fallback when the option is absent or unlisted.
template <typename Choice>
Choice choiceOf(const CupsOptions &options, const char *name,
                std::initializer_list<std::pair<std::string_view, Choice>> choices, Choice fallback) {
  // Compares with string_view equality, so case matters and prefixes don't match: "bifold" or
  // "Bifold2" gives fallback.
  const char *value = options.get(name);
  if (!value) return fallback;
  for (const auto &[text, choice] : choices)
    if (text == value) return choice;
  return fallback;
}

// "FLD1" ... "FLD5" select the saddle-fold sheet count 1 ... 5.
int foldSheetsOf(const char *value) {
  // Only exactly four characters count: "FLD3" gives 3, while "FLD0", "FLD6", "FLD10" and null all
  // give 0.
  if (value && std::strlen(value) == 4 && std::strncmp(value, "FLD", 3) == 0 && value[3] >= '1' && value[3] <= '5')
    return value[3] - '0';
  return 0;
}

FinishingOptions readFinishing(const CupsOptions &o) {
  FinishingOptions f;
  // Presence counts, whatever the value: a PPD default of "None" still opens a finishing job.
  for (const char *name : {kStaple, kPunch, kFold, kFoldPage, kFoldDirection, kFoldSheets, kStapleCount})
    if (o.get(name)) f.requested = true;
  // These are read whether or not requested is set, so any listed value of a present option gets
  // its enum.
  f.fold = choiceOf(o, kFold, {{"Bifold", Fold::Bifold}, {"Trifold", Fold::Trifold}}, Fold::None);
  f.foldPage = choiceOf(o, kFoldPage, {{"FPInside", FoldPage::Inside}, {"FPOutside", FoldPage::Outside}}, FoldPage::None);
  f.foldDirection = choiceOf(o, kFoldDirection, {{"RIGHTL", FoldDirection::RightToLeft}, {"LEFTR", FoldDirection::LeftToRight}},
                             FoldDirection::None);
  f.foldSheets = foldSheetsOf(o.get(kFoldSheets));
  f.foldSheetsPerSet = foldSheetsOf(o.get(kFoldSheetsPerSet));
  if (const char *staple = o.get(kStaple)) {
    // Any value holding "Center" anywhere, such as "CenterLeft", wins before the exact list. A
    // present value that matches neither leaves Staple::None.
    f.staple = std::strstr(staple, "Center")
                   ? Staple::Center
                   : choiceOf(o, kStaple,
                              {{"Front", Staple::Front}, {"Rear", Staple::Rear}, {"BookletStitch", Staple::BookletStitch}},
                              Staple::None);
  }
  // A value without "Each" leaves stapleSets empty, which is not the same as 0. For example,
  // "Each10" gives 10 and "Each" alone gives 0.
  if (const char *count = o.get(kStapleCount); count && std::strstr(count, "Each")) {
    // "EachNN": the number after the first four characters.
    f.stapleSets = std::strlen(count) > 4 ? std::atoi(count + 4) : 0;
  }
  f.punch = choiceOf(o, kPunch,
                     {{"2Hole", Punch::TwoHole}, {"2HoleEUR", Punch::TwoHoleEur}, {"3Hole", Punch::ThreeHole},
                      {"4Hole", Punch::FourHole}},
                     Punch::None);
  return f;
}

// Every key is looked up in the raw option text, not in the CUPS options, so PPD defaults never
// reach these values.
ColorAdjustValues readColorAdjust(const char *text) {
  ColorAdjustValues c;
  c.colorSpace = readOptionText(text, "CaColorSpace", 256);
  c.hueMaster = readOptionNumber(text, "CaHueMaster");
  const char *hues[] = {"CaHr", "CaHy", "CaHg", "CaHc", "CaHb", "CaHm"};
  for (size_t i = 0; i < c.hues.size(); ++i) c.hues[i] = readOptionNumber(text, hues[i]);
  c.saturation = readOptionNumber(text, kColorSaturation);
  c.lightness = readOptionNumber(text, kColorLightness);
  c.contrast = readOptionNumber(text, kColorContrast);
  const char *levels[] = {"CaCR", "CaMG", "CaYB"};
  for (size_t i = 0; i < c.rgbLevels.size(); ++i) c.rgbLevels[i] = readOptionNumber(text, levels[i]);
  return c;
}

}  // namespace

// A present "multiple-document-handling" decides alone, and every value except the uncollated one
// counts as collated. "Collate" is only consulted when it is absent.
bool collatedCopiesAsked(const CupsOptions &jobOptions) {
  // IPP's attribute, as print dialogs send it; else the PPD's "Collate" ("collate" from lp, or
  // the queue's default), compared without case as CUPS compares choices.
  if (const char *handling = jobOptions.get("multiple-document-handling"))
    return std::strcmp(handling, "separate-documents-uncollated-copies") != 0;
  const char *collate = jobOptions.get("Collate");
  return collate && (strcasecmp(collate, "true") == 0 || strcasecmp(collate, "on") == 0 ||
                     strcasecmp(collate, "yes") == 0);
}

// Parses the raw option text again, because the CUPS options already hold the queue's default
// "Collate" and could not tell a job's own "false" from it.
bool uncollatedCopiesAsked(const CupsOptions &jobOptions, const char *optionText) {
  if (const char *handling = jobOptions.get("multiple-document-handling"))
    return std::strcmp(handling, "separate-documents-uncollated-copies") == 0;
  // The job's own options, without the queue's defaults (lp's "collate", any case).
  cups_option_t *options = nullptr;
  // A null optionText gives count 0 and no options, so the lookup finds nothing and the result is
  // false.
  int count = optionText ? cupsParseOptions(optionText, 0, &options) : 0;
  const char *collate = cupsGetOption("Collate", count, options);
  bool uncollated = collate && (strcasecmp(collate, "false") == 0 || strcasecmp(collate, "off") == 0 ||
                                strcasecmp(collate, "no") == 0);
  // The parsed options are freed only after the comparison, since collate points into them.
  cupsFreeOptions(count, options);
  return uncollated;
}

// Anything but "Custom1", including an empty first piece, returns with an empty access code and no
// decryption.
PrivatePrint settleRasterPrivatePrint(const RasterOptionLookup &optionFile, const JobHost &host) {
  PrivatePrint result;
  if (!optionFile) return result;
  auto collate = optionFile(kPrivatePrint);
  if (!collate) return result;
  result.collateMode = firstSemicolonPiece(*collate).value_or("");
  if (*result.collateMode != "Custom1") return result;
  std::optional<std::string> code;
  if (auto stored = optionFile("AccessCode")) code = decryptCredential(*stored, host);
  // Both a value that cannot be decrypted and one that decrypts to "" refuse the job, so a held
  // job never gets an empty code.
  if (!code || code->empty())
    throw FatalError("ERROR: Private print requested without a usable access code (none stored for the user, "
                     "or it cannot be decrypted)\n");
  result.accessCode = *code;
  return result;
}

RasterJobOptions readRasterJobOptions(const RasterOptionSources &in) {
  const CupsOptions &o = in.jobOptions;
  auto fromFile = [&in](std::string_view name) -> std::optional<std::string> {
    return in.optionFile ? in.optionFile(name) : std::nullopt;
  };
  // A static empty host stands in when none is given, so stored values are still passed through
  // decryptCredential without a null check.
  static const JobHost kNoHost;
  const JobHost &host = in.host ? *in.host : kNoHost;
  RasterJobOptions r;
  r.user = in.user;
  r.title = in.title;
  r.device = in.device;
  // Uses only the first PPD size. For example, length 842 and top 824 give 18 points; with no
  // sizes, topMargin stays empty.
  if (in.ppd && in.ppd->num_sizes > 0) r.topMargin = in.ppd->sizes[0].length - in.ppd->sizes[0].top;

  // The option file is read in the order the job header uses the values.
  r.jobNameText = readOptionText(in.optionText, "JobName", 1024);
  // The option file is consulted only when the option text gives no usable name, so a named job
  // never reads "CustomJobName".
  if (r.jobNameText.empty() || r.jobNameText == "off") r.customJobName = fromFile("CustomJobName");
  r.jobDate = choiceOf(o, "JobDate", {{"true", true}}, false);
  r.rotate = in.optionText && std::strstr(in.optionText, " Rotate");
  if (auto stored = fromFile("UserLoginName")) r.storedLoginId = decryptCredential(*stored, host);
  if (auto stored = fromFile("UserLoginPass")) r.storedLoginPassword = decryptCredential(*stored, host);
  r.managerCodeText = readOptionText(in.optionText, kAccount, 1024);
  // As with the job name, a manager code in the option text keeps the option file's value unread.
  if (r.managerCodeText.empty()) r.storedManagerCode = fromFile(kAccount);
  // "Default" is treated as no code, so the record never carries that literal.
  if (auto code = optionValue(o, "ManagementCodeValue"); code && *code != "Default") r.managementCode = code;
  // optionLogin is present whenever the ID option is, even when its value fails to decrypt.
  // passwordGiven still records that a password option was passed.
  if (const char *id = o.get("TvUserLoginIDValue")) {
    OptionLogin login;
    login.id = decryptLoginOption(id, host);
    if (const char *password = o.get("TvUserLoginPasswordValue")) {
      login.passwordGiven = true;
      login.password = decryptLoginOption(password, host);
    }
    r.optionLogin = login;
  }
  r.privatePrint = in.privatePrint;
  // Without an enabled policy, every policy field keeps its default. The login name and token are
  // copied only when a reply arrived.
  if (in.policy && in.policy->enabled) {
    r.policy.enabled = true;
    r.policy.server = in.policy->server;
    if (in.reply) {
      r.policy.loggedIn = true;
      r.policy.loginName = in.policy->loginName;
      r.policy.passwordToken = in.reply->passwordToken;
    }
  }

  r.ecoprint = optionValue(o, kRasterEcoprint);
  r.colorReproduction = optionValue(o, "Colorreprod");
  r.colorAdjust = readColorAdjust(in.optionText);
  r.duplex = optionValue(o, "Duplex");
  r.booklet = choiceOf(o, kBooklet, {{"Left", Booklet::Left}, {"Right", Booklet::Right}}, Booklet::None);
  r.feedingEdge = choiceOf(o, "TCFeedingEdge", {{"LongEdge", FeedingEdge::Long}, {"ShortEdge", FeedingEdge::Short}},
                           FeedingEdge::Default);
  // Only "True" and "true" count; "TRUE" or "yes" leave collateOption false.
  r.collateOption = choiceOf(o, "Coll", {{"True", true}, {"true", true}}, false);
  r.finishing = readFinishing(o);
  // Stapled copies are sets, so a stapled job's copies are collated unless the job itself asks
  // for uncollated ones: the PPD's "Collate" is off by default (as CUPS's own default is
  // uncollated copies), which would staple each page's copies together.
  r.collatedCopies = collatedCopiesAsked(o) || (r.finishing.staple != Staple::None && !uncollatedCopiesAsked(o, in.optionText));
  // Status values stay raw strings; the status comments map them later and drop unlisted ones.
  r.status = {optionValue(o, "ColorModel"), optionValue(o, "Duplex"),   optionValue(o, "Booklet"),
              optionValue(o, "Staple"),     optionValue(o, "Punch"),    optionValue(o, "PageSize"),
              optionValue(o, "MediaType")};
  return r;
}
