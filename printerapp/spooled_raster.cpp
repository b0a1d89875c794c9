/*
 * Marks raster print requests so PAPPL spools them instead of streaming them, then prints the
 * spooled file through the printer's raster callbacks from a MIME filter. spoolRasterDocument
 * edits the request before PAPPL reads the document. registerSpooledRasterFilter ties the spooled
 * format to printSpooledRaster. That filter calls the job start once, then start, rows and end for
 * each page, then the job end.
 */
#include "printerapp/spooled_raster.h"

#include "printerapp/job_runs.h"

#include <cups/raster.h>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kSpooledFormat[] = "application/octet-stream";

// Only these two exact names count; a null format is not streamed raster.
bool isStreamedRaster(const char *format) {
  return format && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

struct RasterFile {
  int fd = -1;
  cups_raster_t *raster = nullptr;
  // The raster stream is closed before the descriptor it reads from.
  ~RasterFile() {
    if (raster) cupsRasterClose(raster);
    if (fd >= 0) close(fd);
  }
};

using PrintOptions = std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t *)>;

// Colour options are asked for when a pixel has more than 8 bits; the deleter frees them with the
// job's own function.
PrintOptions optionsFor(pappl_job_t *job, const cups_page_header2_t &header) {
  return {papplJobCreatePrintOptions(job, static_cast<unsigned>(papplJobGetImpressions(job)),
                                     header.cupsBitsPerPixel > 8),
          papplJobDeletePrintOptions};
}

// What PAPPL's streaming takes, less 1-bit rows: the drivers here take 8-bit rows only.
const char *pageProblem(const cups_page_header2_t &header, const pappl_pr_driver_data_t &driver) {
  // The line length must be whole rows with nothing extra. For example, width 100 gives 100 bytes
  // at 8 bits and 300 at 24. The product is computed in 64 bits so a large width cannot wrap.
  // 1-bit data fails the 8-bits-per-colour test.
  if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsBitsPerColor != 8 ||
      header.cupsColorOrder != CUPS_ORDER_CHUNKED ||
      header.cupsBytesPerLine != (static_cast<unsigned long long>(header.cupsWidth) * header.cupsBitsPerPixel + 7) / 8)
    return "Unsupported raster data seen.";
  if (header.cupsBitsPerPixel > 8 && !(driver.color_supported & PAPPL_COLOR_MODE_COLOR))
    return "Colour raster data on a monochrome printer.";
  return nullptr;
}

enum class PageEnd { Printed, Stopped, Failed };

PageEnd printPage(pappl_job_t *job, pappl_device_t *device, const pappl_pr_driver_data_t &driver,
                  cups_raster_t *raster, const cups_page_header2_t &header, unsigned page) {
  if (const char *problem = pageProblem(header, driver)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", problem);
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return PageEnd::Failed;
  }
  papplJobSetImpressionsCompleted(job, 1);
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u raster data is %ux%ux%u.", page, header.cupsWidth,
              header.cupsHeight, header.cupsBitsPerPixel);
  PrintOptions options = optionsFor(job, header);
  options->header = header;  // the client's page, as PAPPL's streaming passes it
  // A refused page start ends the page before any row is read.
  if (!driver.rstartpage_cb(job, options.get(), device, page)) return PageEnd::Failed;
  std::vector<unsigned char> line(header.cupsBytesPerLine);
  unsigned y = 0;
  // Rows stop at the page height, at a cancel, or at the first short read.
  for (; y < header.cupsHeight && !papplJobIsCanceled(job); ++y) {
    if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
    driver.rwriteline_cb(job, options.get(), device, y, line.data());
  }
  bool cancelled = papplJobIsCanceled(job);
  // The page end runs even after a cancel or short read. A cancel is checked first, so a cancelled
  // page is Stopped, not a format error.
  bool ended = driver.rendpage_cb(job, options.get(), device, page);
  if (cancelled) return PageEnd::Stopped;
  // Fewer rows than the header announced means the file ran out mid-page.
  if (y < header.cupsHeight) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The raster document ends inside page %u.", page);
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return PageEnd::Failed;
  }
  return ended ? PageEnd::Printed : PageEnd::Failed;
}

// The spooled document through the printer's raster callbacks (the run-once wrappers, so order
// and a second start are handled as for every job).
bool printSpooledRaster(pappl_job_t *job, pappl_device_t *device, void *) {
  RasterFile file;
  const char *path = papplJobGetFilename(job);
  if (path) file.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (file.fd >= 0) file.raster = cupsRasterOpen(file.fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  // A missing file, a stream that cannot be opened, or no first header all fail as a format error
  // before any driver callback.
  if (!file.raster || !cupsRasterReadHeader2(file.raster, &header)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to process job with format '%s'.", kSpooledFormat);
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
  if (!driver.rstartjob_cb) return false;
  // A total page count of 0 means unknown; the count is then set from the pages printed, once the
  // job ends.
  unsigned announced = header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
  if (announced > 0) papplJobSetImpressions(job, static_cast<int>(announced));
  PrintOptions options = optionsFor(job, header);
  if (!driver.rstartjob_cb(job, options.get(), device)) return false;
  unsigned page = 0;
  PageEnd end = PageEnd::Printed;
  // The first header was read above. Each further page needs the previous one Printed and another
  // header; the file's end stops the loop.
  do {
    if (papplJobIsCanceled(job)) break;
    end = printPage(job, device, driver, file.raster, header, ++page);
    if (end == PageEnd::Failed) failRun();  // the job then ends as PAPPL ends a failed streamed one
  } while (end == PageEnd::Printed && cupsRasterReadHeader2(file.raster, &header));
  // Once the job has started, its end always runs, after a failure or cancel too.
  bool ended = driver.rendjob_cb(job, options.get(), device);
  if (ended && announced == 0) papplJobSetImpressions(job, static_cast<int>(page));
  // A cancelled run still succeeds if the job end did.
  return ended && end != PageEnd::Failed;
}

}  // namespace

// Whether the document starts as PWG ("RaS2") or Apple ("UNIRAST") raster does. PAPPL would
// auto-type an application/octet-stream document as raster itself, and then stream it.
bool startsAsRaster(http_t *http) {
  // The head is zero-filled, so a short peek cannot match stale bytes. Peeking leaves the bytes
  // for PAPPL to read, and a missing connection counts as not raster.
  char head[8] = {};
  ssize_t got = http ? httpPeek(http, head, sizeof head) : -1;
  return (got >= 4 && std::memcmp(head, "RaS2", 4) == 0) || (got >= 8 && std::memcmp(head, "UNIRAST", 8) == 0);
}

void spoolRasterDocument(pappl_client_t *client, ipp_t *request) {
  const char *format = ippGetString(ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE), 0, nullptr);
  if (!isStreamedRaster(format) && !startsAsRaster(papplClientGetHTTP(client))) return;
  // Ahead of a value PAPPL may add itself, so it is the one PAPPL finds.
  while (ipp_attribute_t *attr = ippFindAttribute(request, "document-format-detected", IPP_TAG_ZERO))
    ippDeleteAttribute(request, attr);
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format-detected", nullptr, kSpooledFormat);
}

void registerSpooledRasterFilter(pappl_system_t *system, const char *driverFormat) {
  // application/octet-stream is listed as supported already: the printers' attributes stay.
  papplSystemAddMIMEFilter(system, kSpooledFormat, driverFormat, printSpooledRaster, nullptr);
}
