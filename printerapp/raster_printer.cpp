#include "printerapp/raster_printer.h"

#include "common/fatal.h"
#include "common/policy_login.h"
#include "common/policy_settings.h"
#include "printerapp/converter_run.h"
#include "printerapp/job_attributes.h"
#include "printerapp/job_runs.h"
#include "printerapp/pappl_job_host.h"
#include "printerapp/ppd_page_header.h"
#include "rasterfilter/policy_enforce_raster.h"
#include "rasterfilter/ppd_setup.h"
#include "rasterfilter/raster_encoder.h"
#include "rasterfilter/raster_option_file.h"

#include <algorithm>
#include <cups/raster.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char kPcl[] = "application/vnd.tavolen-pcl";

// Everything one raster job keeps between callbacks.
struct PclRasterJob {
  FilterArguments args;
  CupsOptions jobOptions;           // as tavfilter_pcl reads them: ours, then the PPD's defaults
  PpdHandle ppd;
  cups_page_header2_t ppdHeader{};  // what the PPD sets for these options
  RasterEncoder encoder;
  bool invert = false;              // sGray rows: 255 is white, the encoder counts ink
  bool pageFailed = false;
  PrintableArea area;               // of the page being sent, in its pixels
};

// The printer option file of the job's user for this printer, as tavfilter_pcl reads it: once.
RasterOptionLookup optionLookup(const OptionFile &file, const JobHost &host) {
  return [file, &host](std::string_view name) { return readRasterOptionFileValue(file, name, host); };
}

// Everything tavfilter_pcl settles before its first byte: PPD defaults, private print, the
// policy check, then the options the encoder reads. None (with the reason as the job's
// message) when the job is refused.
std::optional<RasterJobOptions> settleJob(pappl_job_t *job, PclRasterJob &context, const std::string &ppdPath) {
  char **argv = context.args.data();
  PapplJobHost jobHost(job, nullptr);
  const JobHost &host = jobHost.host();
  std::optional<RasterJobOptions> options;
  try {
    const OptionFile optionFile = snapshotOptionFile({argv[2], argv[0], host.optionRoot}, host);
    context.jobOptions.parse(argv[5]);
    context.ppd = completeOptionsFromPpd(context.jobOptions, ppdPath.c_str());
    PpdFlags device = ppdFlags(context.ppd.get());
    PrivatePrint privatePrint = settleRasterPrivatePrint(optionLookup(optionFile, host), host);
    PolicySettings policy = readPolicySettings(argv, optionLookup(optionFile, host), host);
    std::optional<PolicyReply> reply;
    bool allowed = true;
    if (policy.enabled) {
      reply = policyLogin(policy, host);
      allowed = enforceRasterPolicy(context.jobOptions, reply, policy, host);
      if (!allowed) logText(host, LogLevel::Warning, "JAS settings have stopped printing");
    }
    if (allowed)
      options = readRasterJobOptions({.jobOptions = context.jobOptions,
                                      .optionText = argv[5],
                                      .ppd = context.ppd.get(),
                                      .device = device,
                                      .optionFile = optionLookup(optionFile, host),
                                      .user = argv[2],
                                      .title = argv[3],
                                      .privatePrint = privatePrint,
                                      .policy = &policy,
                                      .reply = reply ? &*reply : nullptr,
                                      .host = &host});
  } catch (const FatalError &error) {
    logStatusText(host, error.what());
    options.reset();
  }
  std::string reason = jobHost.reason();
  if (!options) papplJobSetMessage(job, "%s", reason.empty() ? "The job was refused." : reason.c_str());
  return options;
}

bool startJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  auto context = std::make_unique<PclRasterJob>();
  const ModelInfo &model = jobModel(job);
  const ModelCapabilities *caps = modelCapabilities(model);
  if (!caps || unverifiedSecretsRefusal(job)) return false;
  FilterOptions filter = filterOptions(jobRequestFor(job, options), *caps, model.kind);
  context->args = filterArgumentsFor(job, filter, options->copies);
  if (!ppdPageHeader(caps->ppdPath, filter, context->ppdHeader)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the model's PPD %s.", caps->ppdPath.c_str());
    return false;
  }
  std::optional<RasterJobOptions> jobOptions = settleJob(job, *context, caps->ppdPath);
  if (!jobOptions) return false;
  auto sink = [device](std::span<const uint8_t> bytes) {
    return papplDeviceWrite(device, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  };
  auto log = [job](std::string_view line) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "%s", text.c_str());
  };
  beginRasterJob(context->encoder, std::move(*jobOptions), sink, log);
  papplJobSetData(job, context.release());
  return true;
}

// The page header the CUPS filter would get: the printable area of the page PAPPL delivers at its
// resolution, the rest (page size in the PPD's whole points, media position and type, colour
// space, depth, compression) from the PPD, copies from IPP.
cups_page_header2_t encoderHeader(const cups_page_header2_t &ppd, const cups_page_header2_t &page,
                                  const PrintableArea &area, int copies) {
  cups_page_header2_t h = ppd;
  h.cupsWidth = area.width;
  h.cupsHeight = area.height;
  h.HWResolution[0] = page.HWResolution[0];
  h.HWResolution[1] = page.HWResolution[1];
  h.Orientation = page.Orientation;
  h.cupsColorSpace = CUPS_CSPACE_K;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8;
  h.cupsNumColors = 1;
  h.cupsBytesPerLine = area.width;
  h.NumCopies = static_cast<unsigned>(copies > 0 ? copies : 1);
  return h;
}

bool startPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
  auto *context = static_cast<PclRasterJob *>(papplJobGetData(job));
  if (!context) return false;
  if (options->header.cupsBitsPerColor != 8) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unsupported raster depth of %u bits.", options->header.cupsBitsPerColor);
    return false;
  }
  context->area = printableArea(context->ppdHeader, options->header);
  cups_page_header2_t header = encoderHeader(context->ppdHeader, options->header, context->area, options->copies);
  context->invert = options->header.cupsColorSpace != CUPS_CSPACE_K;
  if (auto problem = startRasterPage(context->encoder, header)) {
    std::string text = problem->starts_with("ERROR: ") ? problem->substr(7) : *problem;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
    papplJobSetMessage(job, "%s", text.c_str());
    return false;
  }
  return true;
}

bool writeLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned y, const unsigned char *line) {
  // PAPPL 1.3.1 pads a cancelled page to its full height through this callback.
  if (papplJobIsCanceled(job)) return true;
  auto *context = static_cast<PclRasterJob *>(papplJobGetData(job));
  const PrintableArea &area = context->area;
  if (y < area.top || y - area.top >= area.height) return true;
  line += area.left;
  std::span<uint8_t> row = rasterRowBuffer(context->encoder);
  size_t bytes = std::min(row.size(), static_cast<size_t>(options->header.cupsBytesPerLine - area.left));
  if (context->invert)
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(255 - line[i]);
  else
    std::memcpy(row.data(), line, bytes);
  writeRasterRow(context->encoder, std::span<const uint8_t>(row.data(), row.size()));
  return true;
}

bool endPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device, unsigned) {
  auto *context = static_cast<PclRasterJob *>(papplJobGetData(job));
  // A cancelled job gets the same clean page end and printer reset as under CUPS.
  bool sent = papplJobIsCanceled(job) ? cancelRasterPage(context->encoder) : endRasterPage(context->encoder);
  papplDeviceFlush(device);
  if (!sent) papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the page to the printer.");
  return sent;
}

bool endJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
  std::unique_ptr<PclRasterJob> context(static_cast<PclRasterJob *>(papplJobGetData(job)));
  papplJobSetData(job, nullptr);
  if (!context) return false;
  // A cancelled job ends without a trailer, as the filter's does.
  if (runStopped(job)) return true;
  bool sent = endRasterJob(context->encoder);
  papplDeviceFlush(device);
  return sent;
}

// A job already in the printer's language goes out unchanged.
bool printFile(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
  const char *document = jobDocument(job);
  int fd = document ? open(document, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t n;
  bool ok = true;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    if (papplDeviceWrite(device, buffer, static_cast<size_t>(n)) < 0) {
      ok = false;
      break;
    }
  close(fd);
  return ok && n == 0;
}

// PDF (what a CUPS driverless queue sends for PDF, text and office documents): Ghostscript
// renders 8-bit black pages at the job's resolution on the job's media, as the PPD queue's
// Ghostscript filter does, and they go through the same callbacks as PAPPL's raster pages, so
// copies, collation and finishing reach the job header as under CUPS.
bool filterPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *document = jobDocument(job);
  if (!document) return false;
  std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t *)> options(
      papplJobCreatePrintOptions(job, 0, false), papplJobDeletePrintOptions);
  char rasterPath[1024];
  int fd = papplJobOpenFile(job, rasterPath, sizeof rasterPath, nullptr, "ras", "w");
  if (fd < 0) return false;
  close(fd);
  struct Remove {
    const char *path;
    ~Remove() { unlink(path); }
  } remove{rasterPath};
  double width = options->media.size_width * 72.0 / 2540.0, length = options->media.size_length * 72.0 / 2540.0;
  int xdpi = options->printer_resolution[0] > 0 ? options->printer_resolution[0] : 600;
  int ydpi = options->printer_resolution[1] > 0 ? options->printer_resolution[1] : xdpi;
  if (width <= 0 || length <= 0 || !runGhostscriptRaster(job, document, rasterPath, width, length, xdpi, ydpi)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript could not render the PDF document.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  int input = open(rasterPath, O_RDONLY | O_CLOEXEC);
  if (input < 0) return false;
  cups_raster_t *raster = cupsRasterOpen(input, CUPS_RASTER_READ);
  bool ok = raster && startJob(job, options.get(), device);
  unsigned page = 0;
  std::vector<unsigned char> line;
  while (ok && !papplJobIsCanceled(job) && cupsRasterReadHeader2(raster, &options->header)) {
    ++page;
    line.resize(options->header.cupsBytesPerLine);
    ok = startPage(job, options.get(), device, page);
    for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), options->header.cupsBytesPerLine) != options->header.cupsBytesPerLine) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The rendered page %u is short.", page);
        ok = false;
        break;
      }
      ok = writeLine(job, options.get(), device, y, line.data());
    }
    if (ok) ok = endPage(job, options.get(), device, page);
    // The printer makes the copies (the job header's quantity).
    if (ok) papplJobSetImpressionsCompleted(job, options->copies > 0 ? options->copies : 1);
  }
  if (raster) cupsRasterClose(raster);
  close(input);
  papplJobSetImpressions(job, static_cast<int>(page));
  // The job's end (trailer, or a clean stop when cancelled) even after a failed page.
  if (papplJobGetData(job)) ok = endJob(job, options.get(), device) && ok;
  return ok && page > 0;
}

}  // namespace

void registerRasterFilters(pappl_system_t *system) {
  if (ghostscriptInstalled())
    papplSystemAddMIMEFilter(system, "application/pdf", kPcl, runFilterOnce, reinterpret_cast<void *>(filterPdf));
}

void configureRasterDriver(pappl_pr_driver_data_t &data) {
  data.format = kPcl;
  data.printfile_cb = printFile;
  data.rstartjob_cb = startJob;
  data.rstartpage_cb = startPage;
  data.rwriteline_cb = writeLine;
  data.rendpage_cb = endPage;
  data.rendjob_cb = endJob;
}
