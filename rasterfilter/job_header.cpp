#include "rasterfilter/job_header.h"

#include "common/credentials.h"
#include "common/escape.h"
#include "common/fatal.h"
#include "common/option_file.h"
#include "rasterfilter/color_adjust_raster.h"
#include "rasterfilter/finishing.h"
#include "rasterfilter/option_text.h"
#include "rasterfilter/raster_option_file.h"
#include "rasterfilter/status_comments.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>

namespace {

const char *option(const RasterRun &run, const char *name) { return run.jobOptions.get(name); }

bool optionIs(const RasterRun &run, const char *name, std::string_view value) {
  const char *v = option(run, name);
  return v && value == v;
}

// "%y%m%d %H%M%S" of the local time: the stamp of dated job names.
std::string dateStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%y%m%d %H%M%S", &local);
  return text;
}

// Stored login of the printer option file (AES scheme), one line per value that decrypts.
void writeStoredLogin(RasterRun &run) {
  if (auto name = readRasterOptionFileValue(run.argv, "UserLoginName"))
    if (auto plain = decryptCredential(*name))
      run.out.printf("@PJL SET TLOGINID=\"%s\"\r\n", quoteForPjl(*plain).c_str());
  if (auto pass = readRasterOptionFileValue(run.argv, "UserLoginPass"))
    if (auto plain = decryptCredential(*pass))
      run.out.printf("@PJL SET TLOGINPWD=\"%s\"\r\n", quoteForPjl(*plain).c_str());
}

// Job manager code: the option text's "TvManagment" without its "MG" or "Custom." prefix, else
// the first piece of the option file's value.
void writeManagerCode(RasterRun &run) {
  std::string code = readOptionText(run.argv[5], "TvManagment", 1024);
  if (!code.empty()) {
    if (code.starts_with("MG")) code.erase(0, 2);
    else if (code.starts_with("Custom.")) code.erase(0, 7);
    run.out.printf("@PJL SET TJOBMANAGERCODE=\"%s\"\r\n", quoteForPjl(code).c_str());
    return;
  }
  if (auto stored = readRasterOptionFileValue(run.argv, "TvManagment"))
    if (auto piece = firstSemicolonPiece(*stored))
      run.out.printf("@PJL SET TJOBMANAGERCODE=\"%s\"\r\n", quoteForPjl(*piece).c_str());
}

// Duplex and binding; a booklet on an SFP device always binds on the short edge.
void writeDuplex(RasterRun &run) {
  RasterJob &job = run.job;
  job.bookletRequested = optionIs(run, "TCBooklet", "Left") || optionIs(run, "TCBooklet", "Right");
  if (job.sfpDevice && job.bookletRequested) {
    job.duplexOn = true;
    run.out.printf("@PJL SET DUPLEX=%s\r\n", "ON");
    run.out.printf("@PJL SET BINDING=%s\r\n", "SHORTEDGE");
    return;
  }
  const char *duplex = option(run, "Duplex");
  job.duplexOn = duplex && std::strcmp(duplex, "None") != 0;
  if (job.duplexOn) {
    run.out.printf("@PJL SET DUPLEX=%s\r\n", "ON");
    run.out.printf("@PJL SET BINDING=%s\r\n", std::strcmp(duplex, "DuplexNoTumble") == 0 ? "LONGEDGE" : "SHORTEDGE");
  } else {
    run.out.printf("@PJL SET DUPLEX=%s\r\n", "OFF");
  }
}

// Login passed as job options (DES scheme); an absent password still sends an empty one.
void writeOptionLogin(RasterRun &run) {
  const char *id = option(run, "TvUserLoginIDValue");
  if (!id) return;
  if (auto plain = decryptLoginOption(id))
    run.out.printf("@PJL SET TLOGINID=\"%s\"\r\n", quoteForPjl(*plain).c_str());
  const char *password = option(run, "TvUserLoginPasswordValue");
  if (!password) {
    run.out.printf("@PJL SET TLOGINPWD=\"%s\"\r\n", "");
  } else if (auto plain = decryptLoginOption(password)) {
    run.out.printf("@PJL SET TLOGINPWD=\"%s\"\r\n", quoteForPjl(*plain).c_str());
  }
}

// Private print as settled before the output began: "Custom1" holds the job under its code.
void writePrivatePrint(RasterRun &run) {
  if (!run.collateMode) return;
  if (*run.collateMode == "Custom1") {
    run.out.printf("@PJL SET HOLD=%s\n", "ON");
    run.out.printf("@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"%s\"\r\n", quoteForPjl(run.accessCode).c_str());
  } else {
    run.out.printf("@PJL SET HOLD=%s\n", "OFF");
  }
}

}  // namespace

void settlePrivatePrint(RasterRun &run) {
  auto collate = readRasterOptionFileValue(run.argv, "TCCollate1");
  if (!collate) return;
  run.collateMode = firstSemicolonPiece(*collate).value_or("");
  if (*run.collateMode != "Custom1") return;
  std::optional<std::string> code;
  if (auto stored = readRasterOptionFileValue(run.argv, "AccessCode")) code = decryptCredential(*stored);
  if (!code || code->empty())
    throw FatalError("ERROR: Private print requested without a usable access code (none stored for the user, "
                     "or it cannot be decrypted)\n");
  run.accessCode = *code;
}

bool collatedCopiesAsked(const CupsOptions &jobOptions) {
  // IPP's attribute, as print dialogs send it; else the PPD's "Collate" ("collate" from lp, or
  // the queue's default), compared without case as CUPS compares choices.
  if (const char *handling = jobOptions.get("multiple-document-handling"))
    return std::strcmp(handling, "separate-documents-uncollated-copies") != 0;
  const char *collate = jobOptions.get("Collate");
  return collate && (strcasecmp(collate, "true") == 0 || strcasecmp(collate, "on") == 0 ||
                     strcasecmp(collate, "yes") == 0);
}

std::string cutJobName(std::string_view source, size_t cutLength) {
  if (source.size() <= cutLength - 2) return std::string(source);
  bool continuation = source.size() > cutLength && (static_cast<unsigned char>(source[cutLength]) & 0xC0) == 0x80;
  return std::string(source.substr(0, continuation ? cutLength - 1 : cutLength - 2));
}

std::string pjlJobName(RasterRun &run, const std::string &dateText) {
  std::string source = readOptionText(run.argv[5], "JobName", 1024);
  if (source.empty() || source == "off") {
    if (auto custom = readRasterOptionFileValue(run.argv, "CustomJobName"))
      source = *custom;
    else
      source = run.argv[3];
  }
  source = quoteForPjl(source);
  bool stamped = optionIs(run, "JobDate", "true");
  size_t cutLength = stamped ? 79 - dateText.size() : 79;
  std::string name = cutJobName(source, cutLength);
  if (stamped) name += " " + dateText;
  return name;
}

void writeJobHeader(RasterRun &run, const cups_page_header2_t &firstPage) {
  RasterJob &job = run.job;
  FdWriter &out = run.out;
  // Every page is printed this many times: the first page's copy count rules the job.
  job.copies = firstPage.NumCopies > 0 ? static_cast<int>(firstPage.NumCopies) : 1;

  out.write("!R!SEM6;EXIT;");
  out.write("\x1b%-12345X");
  out.printf("@PJL COMMENT %s\r\n", "Version 1.0");

  job.rotateRequested = run.argv[5] && std::strstr(run.argv[5], " Rotate");
  job.pjlJobName = pjlJobName(run, dateStamp());
  // The printer logs the job in with the policy server's token for the user.
  if (run.policy.enabled && run.reply) {
    out.printf("@PJL SET TLOGINID=\"%s\"\n", quoteForPjl(run.policy.loginName).c_str());
    out.printf("@PJL SET TLOGINPWD=\"%s\"\n", quoteForPjl(run.reply->passwordToken).c_str());
  }
  out.printf("@PJL JOB NAME=\"%s\"\n", job.pjlJobName.c_str());

  writeStoredLogin(run);
  writeManagerCode(run);
  const char *eco = option(run, "TCEcoprint");
  out.printf("@PJL SET ECOPRINT=%s\r\n", eco ? quoteForPjl(eco).c_str() : "OFF");
  writeRasterColorAdjust(run.argv, out);

  out.write("@PJL SET BITSPERPIXEL=1\r\n");
  switch (firstPage.cupsColorSpace) {
    case CUPS_CSPACE_CMYK: job.colorPlanes = 4; break;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_CMY: job.colorPlanes = 3; break;
    default: job.colorPlanes = 1; break;
  }
  if (!job.monoDevice) {
    out.write(job.colorPlanes > 1 ? "@PJL SET TCOLORMODE=COLOR\r\n" : "@PJL SET TCOLORMODE=MONO\r\n");
    const char *reproduction = option(run, "Colorreprod");
    out.printf("@PJL SET TCOLORPRODUCT=%s\r\n", reproduction ? quoteForPjl(reproduction).c_str() : "PRNSET");
  }
  writeDuplex(run);
  if (optionIs(run, "TCFeedingEdge", "LongEdge")) out.printf("@PJL SET TFEEDEDGE=%s\r\n", "LONGEDGE");
  else if (optionIs(run, "TCFeedingEdge", "ShortEdge")) out.printf("@PJL SET TFEEDEDGE=%s\r\n", "SHORTEDGE");

  // The printer collates the copies it makes when "Coll" says so, or when the job asks for
  // collated copies and left them to the printer: each copy then leaves the printer as one set,
  // which the finisher staples as one.
  job.copiesByPjl = optionIs(run, "Coll", "True") || optionIs(run, "Coll", "true") ||
                    (firstPage.NumCopies > 1 && collatedCopiesAsked(run.jobOptions));
  if (job.copiesByPjl) {
    out.printf("@PJL SET QTY=%d\n", static_cast<int>(firstPage.NumCopies));
  }
  if (const char *code = option(run, "ManagementCodeValue"); code && std::strcmp(code, "Default") != 0)
    out.printf("@PJL SET TJOBMANAGERCODE=\"%s\"\r\n", quoteForPjl(code).c_str());
  writeOptionLogin(run);
  writePrivatePrint(run);

  out.printf("@PJL SET USERNAME=\"%s\"\n", quoteForPjl(run.argv[2]).c_str());
  out.printf("@PJL SET RESOLUTION=%d\r\n", static_cast<int>(firstPage.HWResolution[0]));
  out.write("@PJL ENTER LANGUAGE=PCL\r\n");
  out.write("\x1b" "E");
  writeStatusComments(run);
  writeMediaCommands(out, firstPage);
  writeFinishingCommands(run, firstPage);
}

void writeJobTrailer(RasterRun &run) {
  writeJobClose(run);
  run.out.write("\x1b%-12345X");
  run.out.printf("@PJL EOJ NAME=\"%s\"\r\n", run.job.pjlJobName.c_str());
  run.out.write("@PJL RDYMSG DISPLAY=\"\"\r\n");
  run.out.write("\x1b%-12345X");
}
