#include "printerapp/raster_printer.h"

#include "printerapp/job_context.h"
#include "printerapp/setup_code.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char kPcl[] = "application/vnd.tavolen-pcl";

// Everything one raster job keeps between callbacks.
struct PclRasterJob {
  FilterOptions options;
  FilterArguments args;
  cups_page_header2_t ppdHeader{};  // what the PPD sets for these options
  cups_page_header2_t header{};     // the page as the encoder sees it
  std::vector<uint8_t> row;
  bool invert = false;               // sGray rows: 255 is white, the encoder counts ink
};

bool startJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *) {
  auto context = std::make_unique<PclRasterJob>();
  const ModelInfo &model = jobModel(job);
  const ModelCapabilities *caps = modelCapabilities(model);
  if (!caps) return false;
  context->options = filterOptions(jobRequestFor(job, options), *caps, model.kind);
  context->args = filterArgumentsFor(job, context->options, options->copies);
  if (!ppdPageHeader(caps->ppdPath, context->options, context->ppdHeader)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the model's PPD %s.", caps->ppdPath.c_str());
    return false;
  }
  papplJobSetData(job, context.release());
  return true;
}

// The page header the CUPS filter would get: the raster geometry from the page PAPPL delivers,
// the rest (page size in the PPD's whole points, media position and type, colour space, depth,
// compression) from the PPD, copies from IPP.
cups_page_header2_t encoderHeader(const cups_page_header2_t &ppd, const cups_page_header2_t &page, int copies) {
  cups_page_header2_t h = ppd;
  h.cupsWidth = page.cupsWidth;
  h.cupsHeight = page.cupsHeight;
  h.HWResolution[0] = page.HWResolution[0];
  h.HWResolution[1] = page.HWResolution[1];
  h.Orientation = page.Orientation;
  h.cupsColorSpace = CUPS_CSPACE_K;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8;
  h.cupsNumColors = 1;
  h.cupsBytesPerLine = page.cupsWidth;
  h.NumCopies = static_cast<unsigned>(copies > 0 ? copies : 1);
  return h;
}

bool startPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
  auto *context = static_cast<PclRasterJob *>(papplJobGetData(job));
  context->header = encoderHeader(context->ppdHeader, options->header, options->copies);
  context->invert = options->header.cupsColorSpace != CUPS_CSPACE_K;
  context->row.assign(context->header.cupsBytesPerLine, 0);
  return true;
}

bool writeLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned, const unsigned char *line) {
  auto *context = static_cast<PclRasterJob *>(papplJobGetData(job));
  size_t bytes = std::min(context->row.size(), static_cast<size_t>(options->header.cupsBytesPerLine));
  if (context->invert)
    for (size_t i = 0; i < bytes; ++i) context->row[i] = static_cast<uint8_t>(255 - line[i]);
  else
    std::memcpy(context->row.data(), line, bytes);
  return true;
}

bool endPage(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *, unsigned) { return true; }

bool endJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  std::unique_ptr<PclRasterJob> context(static_cast<PclRasterJob *>(papplJobGetData(job)));
  papplJobSetData(job, nullptr);
  return context != nullptr;
}

// A job already in the printer's language goes out unchanged.
bool printFile(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
  int fd = open(papplJobGetFilename(job), O_RDONLY);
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

}  // namespace

void configureRasterDriver(pappl_pr_driver_data_t &data) {
  data.format = kPcl;
  data.printfile_cb = printFile;
  data.rstartjob_cb = startJob;
  data.rstartpage_cb = startPage;
  data.rwriteline_cb = writeLine;
  data.rendpage_cb = endPage;
  data.rendjob_cb = endJob;
}
