/*
 * Turns a PAPPL job into what the filters take. jobRequestFor reads the job's options and IPP
 * attributes into a JobRequest, adding the printer's defaults for vendor attributes the job leaves
 * out. filterArgumentsFor builds the CUPS-style argument vector from the job and an option list
 * made elsewhere. unverifiedSecretsRefusal is a separate check: it refuses a job only when an
 * option file exists for a user who was not verified. Missing attributes give empty strings or
 * null rather than errors.
 */
#include "printerapp/job_attributes.h"

#include "common/option_file.h"
#include "printerapp/access_control.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Only the first value is read; the result is empty when the attribute is absent or has no string.
std::string keywordOf(pappl_job_t *job, const char *name) {
  ipp_attribute_t *attr = papplJobGetAttribute(job, name);
  const char *value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  return value ? value : "";
}

// Every finishing the job asked for, as keywords: the "finishings" enums, or the templates of
// "finishings-col".
std::vector<std::string> finishingsOf(pappl_job_t *job) {
  std::vector<std::string> keywords;
  // The enum form wins: finishings-col is read only when the job has no finishings attribute.
  if (ipp_attribute_t *attr = papplJobGetAttribute(job, "finishings")) {
    for (int i = 0; i < ippGetCount(attr); ++i)
      if (const char *k = ippEnumString("finishings", ippGetInteger(attr, i))) keywords.emplace_back(k);
  } else if (ipp_attribute_t *col = papplJobGetAttribute(job, "finishings-col")) {
    for (int i = 0; i < ippGetCount(col); ++i) {
      // Only each collection's template is read, and a template that finishingKeyword does not
      // know is dropped.
      ipp_attribute_t *name = ippFindAttribute(ippGetCollection(col, i), "finishing-template", IPP_TAG_ZERO);
      if (const char *k = name ? ippGetString(name, 0, nullptr) : nullptr)
        if (std::string keyword = finishingKeyword(k); !keyword.empty()) keywords.push_back(keyword);
    }
  }
  return keywords;
}

}  // namespace

// The printer's driver-data extension pointer is read as the ModelInfo, so the reference is only
// as good as that pointer.
const ModelInfo &jobModel(pappl_job_t *job) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  return *static_cast<const ModelInfo *>(data.extension);
}

JobRequest jobRequestFor(pappl_job_t *job, const pappl_pr_options_t *options) {
  JobRequest request;
  // Zero or negative copies count as one.
  request.copies = options->copies > 0 ? options->copies : 1;
  switch (options->sides) {
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE: request.sides = "two-sided-long-edge"; break;
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE: request.sides = "two-sided-short-edge"; break;
    default: request.sides = "one-sided"; break;
  }
  request.mediaSize = options->media.size_name;
  // PAPPL fills in a source of its own choosing; only one the job named is the job's.
  if (ipp_attribute_t *col = papplJobGetAttribute(job, "media-col"))
    if (ipp_attribute_t *source = ippFindAttribute(ippGetCollection(col, 0), "media-source", IPP_TAG_ZERO))
      if (const char *value = ippGetString(source, 0, nullptr)) request.mediaSource = value;
  request.mediaType = options->media.type;
  // Any mode but colour counts as monochrome.
  request.colorMode = options->print_color_mode == PAPPL_COLOR_MODE_COLOR ? "color" : "monochrome";
  // Only draft and high are named; any other quality, unset included, is normal.
  request.quality = options->print_quality == IPP_QUALITY_DRAFT ? "draft"
                    : options->print_quality == IPP_QUALITY_HIGH ? "high" : "normal";
  // Only the first resolution value is kept.
  request.resolution = options->printer_resolution[0];
  request.documentHandling = keywordOf(job, "multiple-document-handling");
  request.finishings = finishingsOf(job);

  // PAPPL 1.3 hands the job's own vendor values on but not the printer's defaults for them.
  ipp_t *printerAttrs = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
  for (const VendorAttribute &attribute : vendorAttributes()) {
    ipp_attribute_t *attr = papplJobGetAttribute(job, attribute.name);
    // The job's own value comes first, then the printer's NAME-default, unless the attribute is
    // per job only.
    if (!attr && !attribute.perJobOnly)
      attr = ippFindAttribute(printerAttrs, (std::string(attribute.name) + "-default").c_str(), IPP_TAG_ZERO);
    // Integer values become decimal text, such as 4 or -6, so the adjustment levels are later
    // compared as strings.
    if (attr && ippGetValueTag(attr) == IPP_TAG_INTEGER) {
      request.vendor[attribute.name] = std::to_string(ippGetInteger(attr, 0));
      continue;
    }
    const char *value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    // Empty strings leave no entry in the request.
    if (value && *value) request.vendor[attribute.name] = value;
  }
  // This is freed only after the loop, because attr may point into it.
  ippDelete(printerAttrs);
  // The standard account attribute (what a CUPS queue can send) when the job names no vendor one.
  if (ipp_attribute_t *account = papplJobGetAttribute(job, "job-account-id"); account && !papplJobGetAttribute(job, "tavolen-account-id"))
    if (const char *value = ippGetString(account, 0, nullptr); value && *value) request.vendor["tavolen-account-id"] = value;
  return request;
}

std::string withoutControlBytes(const char *text) {
  std::string clean;
  // A null text gives an empty string, and bytes of 0x80 and above are kept: a tab between a and b
  // is dropped, giving ab.
  for (const char *p = text ? text : ""; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7f) clean += *p;
  return clean;
}

std::optional<std::string> unverifiedSecretsRefusal(pappl_job_t *job) {
  // Verified users are never refused here.
  if (jobUserVerified(job)) return std::nullopt;
  const char *user = papplJobGetUsername(job);
  std::optional<std::string> path =
      optionFilePath(user ? user : "", papplPrinterGetName(papplJobGetPrinter(job)));
  struct stat info;
  // When there is no option file path, or no file at that path, no personal settings would be
  // used, so the job may print.
  if (!path || stat(path->c_str(), &info) != 0) return std::nullopt;
  std::string reason = "This job's user was not verified, and the user's personal settings (logins, codes, policy) "
                       "are used only for verified users: print through the local socket or sign in.";
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
  papplJobSetMessage(job, "%s", reason.c_str());
  return reason;
}

FilterArguments filterArgumentsFor(pappl_job_t *job, const FilterOptions &filterOptions, int copies) {
  FilterArguments args;
  // A missing user name, or one made only of control bytes, becomes anonymous.
  std::string user = withoutControlBytes(papplJobGetUsername(job));
  // These are the six values in the order the struct lists them; copies is passed on as given.
  args.values = {papplPrinterGetName(papplJobGetPrinter(job)), std::to_string(papplJobGetID(job)),
                 user.empty() ? "anonymous" : user, withoutControlBytes(papplJobGetName(job)), std::to_string(copies),
                 optionString(filterOptions)};
  return args;
}

const char *jobDocument(pappl_job_t *job) {
  const char *path = papplJobGetFilename(job);
  if (!path) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The job's document is no longer in the spool.");
  return path;
}
