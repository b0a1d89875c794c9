#include "rasterfilter/job_header.h"

#include "common/date_stamp.h"
#include "common/escape.h"
#include "common/option_file.h"
#include "common/ppd_keywords.h"
#include "rasterfilter/color_adjust_raster.h"
#include "rasterfilter/finishing.h"
#include "rasterfilter/page_header_checks.h"
#include "rasterfilter/policy_comments.h"

namespace {

void writeQuoted(PclOutput &out, const char *format, const std::string &value) {
  out.printf(format, quoteForPjl(value).c_str());
}

// Stored login of the printer option file, one line per value that decrypted.
void writeStoredLogin(PclOutput &out, const RasterJobOptions &o) {
  if (o.storedLoginId) writeQuoted(out, "@PJL SET TLOGINID=\"%s\"\r\n", *o.storedLoginId);
  if (o.storedLoginPassword) writeQuoted(out, "@PJL SET TLOGINPWD=\"%s\"\r\n", *o.storedLoginPassword);
}

// Job manager code: the option text's "TvManagment" without its "MG" or "Custom." prefix, else
// the first piece of the option file's value.
void writeManagerCode(PclOutput &out, const RasterJobOptions &o) {
  std::string code = o.managerCodeText;
  if (!code.empty()) {
    if (code.starts_with("MG")) code.erase(0, 2);
    else if (code.starts_with(ppdkey::kCustomPrefix)) code.erase(0, ppdkey::kCustomPrefixLength);
    writeQuoted(out, "@PJL SET TJOBMANAGERCODE=\"%s\"\r\n", code);
    return;
  }
  if (o.storedManagerCode)
    if (auto piece = firstSemicolonPiece(*o.storedManagerCode))
      writeQuoted(out, "@PJL SET TJOBMANAGERCODE=\"%s\"\r\n", *piece);
}

// Duplex and binding; a booklet on an SFP device always binds on the short edge.
void writeDuplex(PclOutput &out, RasterJob &job, const RasterJobOptions &o) {
  if (o.device.sfpDevice && o.booklet != Booklet::None) {
    job.duplexOn = true;
    out.printf("@PJL SET DUPLEX=%s\r\n", "ON");
    out.printf("@PJL SET BINDING=%s\r\n", "SHORTEDGE");
    return;
  }
  job.duplexOn = o.duplex && *o.duplex != "None";
  if (job.duplexOn) {
    out.printf("@PJL SET DUPLEX=%s\r\n", "ON");
    out.printf("@PJL SET BINDING=%s\r\n", *o.duplex == "DuplexNoTumble" ? "LONGEDGE" : "SHORTEDGE");
  } else {
    out.printf("@PJL SET DUPLEX=%s\r\n", "OFF");
  }
}

// Login passed as job options; an absent password still sends an empty one.
void writeOptionLogin(PclOutput &out, const std::optional<OptionLogin> &login) {
  if (!login) return;
  if (login->id) writeQuoted(out, "@PJL SET TLOGINID=\"%s\"\r\n", *login->id);
  if (!login->passwordGiven) {
    out.printf("@PJL SET TLOGINPWD=\"%s\"\r\n", "");
  } else if (login->password) {
    writeQuoted(out, "@PJL SET TLOGINPWD=\"%s\"\r\n", *login->password);
  }
}

// Private print as settled before the output began: "Custom1" holds the job under its code.
void writePrivatePrint(PclOutput &out, const PrivatePrint &privatePrint) {
  if (!privatePrint.collateMode) return;
  if (*privatePrint.collateMode == "Custom1") {
    out.printf("@PJL SET HOLD=%s\n", "ON");
    writeQuoted(out, "@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=\"%s\"\r\n", privatePrint.accessCode);
  } else {
    out.printf("@PJL SET HOLD=%s\n", "OFF");
  }
}

}  // namespace

std::string cutJobName(std::string_view source, size_t cutLength) {
  if (source.size() <= cutLength - 2) return std::string(source);
  bool continuation = source.size() > cutLength && (static_cast<unsigned char>(source[cutLength]) & 0xC0) == 0x80;
  return std::string(source.substr(0, continuation ? cutLength - 1 : cutLength - 2));
}

std::string pjlJobName(const RasterJobOptions &o, const std::string &dateText) {
  std::string source = o.jobNameText;
  if (source.empty() || source == "off") source = o.customJobName.value_or(o.title);
  source = quoteForPjl(source);
  size_t cutLength = o.jobDate ? 79 - dateText.size() : 79;
  std::string name = cutJobName(source, cutLength);
  if (o.jobDate) name += " " + dateText;
  return name;
}

void writeJobHeader(PclOutput &out, RasterJob &job, const RasterJobOptions &o, const cups_page_header2_t &firstPage,
                    const RasterLog &log) {
  // Every page is printed this many times: the first page's copy count rules the job.
  job.copies = firstPage.NumCopies > 0 ? static_cast<int>(firstPage.NumCopies) : 1;

  out.write("!R!SEM6;EXIT;");
  out.write("\x1b%-12345X");
  out.printf("@PJL COMMENT %s\r\n", "Version 1.0");

  job.pjlJobName = pjlJobName(o, dateStamp());
  // The printer logs the job in with the policy server's token for the user.
  if (o.policy.enabled && o.policy.loggedIn) {
    writeQuoted(out, "@PJL SET TLOGINID=\"%s\"\n", o.policy.loginName);
    writeQuoted(out, "@PJL SET TLOGINPWD=\"%s\"\n", o.policy.passwordToken);
  }
  out.printf("@PJL JOB NAME=\"%s\"\n", job.pjlJobName.c_str());

  writeStoredLogin(out, o);
  writeManagerCode(out, o);
  if (o.ecoprint) writeQuoted(out, "@PJL SET ECOPRINT=%s\r\n", *o.ecoprint);
  else out.printf("@PJL SET ECOPRINT=%s\r\n", "OFF");
  writeRasterColorAdjust(out, o.colorAdjust, log);

  out.write("@PJL SET BITSPERPIXEL=1\r\n");
  job.colorPlanes = colorsOfSpace(firstPage.cupsColorSpace);
  if (!o.device.monoDevice) {
    out.write(job.colorPlanes > 1 ? "@PJL SET TCOLORMODE=COLOR\r\n" : "@PJL SET TCOLORMODE=MONO\r\n");
    if (o.colorReproduction) writeQuoted(out, "@PJL SET TCOLORPRODUCT=%s\r\n", *o.colorReproduction);
    else out.printf("@PJL SET TCOLORPRODUCT=%s\r\n", "PRNSET");
  }
  writeDuplex(out, job, o);
  if (o.feedingEdge == FeedingEdge::Long) out.printf("@PJL SET TFEEDEDGE=%s\r\n", "LONGEDGE");
  else if (o.feedingEdge == FeedingEdge::Short) out.printf("@PJL SET TFEEDEDGE=%s\r\n", "SHORTEDGE");

  // The printer collates the copies it makes when "Coll" says so, or when the job asks for
  // collated copies and left them to the printer: each copy then leaves the printer as one set,
  // which the finisher staples as one.
  job.copiesByPjl = o.collateOption || (firstPage.NumCopies > 1 && o.collatedCopies);
  if (job.copiesByPjl) out.printf("@PJL SET QTY=%d\n", static_cast<int>(firstPage.NumCopies));
  if (o.managementCode) writeQuoted(out, "@PJL SET TJOBMANAGERCODE=\"%s\"\r\n", *o.managementCode);
  writeOptionLogin(out, o.optionLogin);
  writePrivatePrint(out, o.privatePrint);

  writeQuoted(out, "@PJL SET USERNAME=\"%s\"\n", o.user);
  out.printf("@PJL SET RESOLUTION=%d\r\n", static_cast<int>(firstPage.HWResolution[0]));
  out.write("@PJL ENTER LANGUAGE=PCL\r\n");
  out.write("\x1b" "E");
  writeStatusComments(out, o.policy, o.status);
  writeMediaCommands(out, firstPage);
  writeFinishingCommands(out, job, o, firstPage);
}

void writeJobTrailer(PclOutput &out, const RasterJob &job, const RasterJobOptions &options) {
  writeJobClose(out, job, options);
  out.write("\x1b%-12345X");
  out.printf("@PJL EOJ NAME=\"%s\"\r\n", job.pjlJobName.c_str());
  out.write("@PJL RDYMSG DISPLAY=\"\"\r\n");
  out.write("\x1b%-12345X");
}
