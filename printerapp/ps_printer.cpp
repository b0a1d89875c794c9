#include "printerapp/ps_printer.h"

#include "printerapp/converter_run.h"
#include "printerapp/job_attributes.h"
#include "printerapp/job_runs.h"
#include "printerapp/ps_document.h"
#include "printerapp/tavfilter_bridge.h"
#include "rasterfilter/page_header_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const char kPostScript[] = "application/postscript";

struct FileSink : TextSink {
  FILE *file;
  bool failed = false;
  explicit FileSink(FILE *f) : file(f) {}
  void write(std::string_view text) override {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) failed = true;
  }
};

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// A file in the job's spool area, removed with the job's run.
struct SpoolFile {
  char path[1024] = "";
  FileHandle file;
  SpoolFile(pappl_job_t *job, const char *ext) {
    int fd = papplJobOpenFile(job, path, sizeof path, nullptr, ext, "w");
    if (fd >= 0) file.reset(fdopen(fd, "w"));
  }
  ~SpoolFile() {
    file.reset();
    if (path[0]) unlink(path);
  }
};

// Everything one raster job on the PostScript model keeps between callbacks.
struct PsRasterJob {
  FilterOptions options;
  std::unique_ptr<SpoolFile> spool;
  std::unique_ptr<FileSink> sink;
  std::unique_ptr<PsDocumentWriter> writer;
  std::vector<uint8_t> row;
  unsigned components = 1;
  bool whiteIsZero = false;
};

FilterOptions jobFilterOptions(pappl_job_t *job, pappl_pr_options_t *options) {
  const ModelInfo &model = jobModel(job);
  const ModelCapabilities *caps = modelCapabilities(model);
  return caps ? filterOptions(jobRequestFor(job, options), *caps, model.kind) : FilterOptions{};
}

std::string ppdPathOf(pappl_job_t *job) {
  const ModelCapabilities *caps = modelCapabilities(jobModel(job));
  return caps ? caps->ppdPath : std::string();
}

bool startJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *) {
  auto context = std::make_unique<PsRasterJob>();
  context->options = jobFilterOptions(job, options);
  context->spool = std::make_unique<SpoolFile>(job, "ps");
  if (!context->spool->file) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create the PostScript document.");
    return false;
  }
  context->sink = std::make_unique<FileSink>(context->spool->file.get());
  context->writer = std::make_unique<PsDocumentWriter>(
      *context->sink,
      PsDocumentInfo{withoutControlBytes(papplJobGetName(job)), withoutControlBytes(papplJobGetUsername(job))});
  papplJobSetData(job, context.release());
  return true;
}

bool startPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
  auto *context = static_cast<PsRasterJob *>(papplJobGetData(job));
  const cups_page_header2_t &h = options->header;
  // The bound the raster models keep: a page PAPPL would unpack for hours is refused.
  if (auto problem = pageHeaderProblem(h)) {
    std::string text = problem->starts_with("ERROR: ") ? problem->substr(7) : *problem;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
    papplJobSetMessage(job, "%s", text.c_str());
    return false;
  }
  context->components = h.cupsBitsPerPixel >= 24 ? 3 : 1;
  // Black (K) rows count ink; the image takes light, as sGray and sRGB rows are.
  context->whiteIsZero = h.cupsColorSpace == CUPS_CSPACE_K;
  context->row.assign(static_cast<size_t>(h.cupsWidth) * context->components, 0xff);
  // PWG raster carries the page size in whole points only; without it, the raster's own extent.
  double width = h.PageSize[0], length = h.PageSize[1];
  if (width <= 0 || length <= 0) {
    width = h.HWResolution[0] ? h.cupsWidth * 72.0 / h.HWResolution[0] : 612;
    length = h.HWResolution[1] ? h.cupsHeight * 72.0 / h.HWResolution[1] : 792;
  }
  context->writer->beginPage(h.cupsWidth, h.cupsHeight, context->components, width, length);
  return true;
}

bool writeLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned, const unsigned char *line) {
  // PAPPL 1.3.1 pads a cancelled page to its full height through this callback.
  if (papplJobIsCanceled(job)) return true;
  auto *context = static_cast<PsRasterJob *>(papplJobGetData(job));
  const cups_page_header2_t &h = options->header;
  size_t bytes = std::min(context->row.size(), static_cast<size_t>(h.cupsBytesPerLine));
  if (h.cupsBitsPerColor != 8) return true;  // only 8-bit raster types are offered
  if (context->whiteIsZero)
    for (size_t i = 0; i < bytes; ++i) context->row[i] = static_cast<uint8_t>(255 - line[i]);
  else
    std::memcpy(context->row.data(), line, bytes);
  context->writer->writeRow(context->row.data());
  return true;
}

bool endPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  auto *context = static_cast<PsRasterJob *>(papplJobGetData(job));
  context->writer->endPage();
  return true;
}

// The pages of a DSC document (pdftops's or a client's): its "%%Page:" comments.
int dscPageCount(const char *path) {
  FileHandle file(std::fopen(path, "r"));
  if (!file) return 0;
  int pages = 0;
  char line[256];
  bool lineStart = true;
  while (std::fgets(line, sizeof line, file.get())) {
    if (lineStart && std::strncmp(line, "%%Page: ", 8) == 0) ++pages;
    lineStart = std::strchr(line, '\n') != nullptr;
  }
  return pages;
}

// A PostScript document (the client's, pdftops's or our own): through CUPS's pstops, as every
// PostScript job under CUPS, which also puts the PPD's feature code in its setup, then through
// tavfilter's rewriting to the device.
bool printDocument(pappl_job_t *job, pappl_device_t *device, const char *documentPath, const FilterOptions &filter,
                   int copies) {
  if (unverifiedSecretsRefusal(job)) return false;
  SpoolFile prepared(job, "pstops.ps");
  if (!prepared.file) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create the PostScript document.");
    return false;
  }
  prepared.file.reset();
  FilterArguments args = filterArgumentsFor(job, filter, copies);
  if (!runPstops(job, args, ppdPathOf(job), documentPath, prepared.path)) return false;
  return deliverThroughTavfilter(job, device, std::move(args), prepared.path);
}

bool endJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  std::unique_ptr<PsRasterJob> context(static_cast<PsRasterJob *>(papplJobGetData(job)));
  papplJobSetData(job, nullptr);
  if (!context) return false;
  context->writer->finish();
  // A full disk shows at the flush: the document is then incomplete and must not print.
  const bool flushed = std::fflush(context->spool->file.get()) == 0;
  if (context->sink->failed || !flushed) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to write the PostScript document.");
    return false;
  }
  if (runStopped(job)) return true;
  return printDocument(job, device, context->spool->path, context->options, options->copies);
}

bool printFile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  const char *document = jobDocument(job);
  if (!document) return false;
  // PAPPL counts a document it hands over whole as one impression, after this returns: its DSC
  // page comments count the rest.
  int pages = dscPageCount(document);
  int copies = options->copies > 0 ? options->copies : 1;
  papplJobSetImpressions(job, pages);
  bool done = printDocument(job, device, document, jobFilterOptions(job, options), copies);
  if (done && pages * copies > 1) papplJobSetImpressionsCompleted(job, pages * copies - 1);
  return done;
}

// PDF through poppler's pdftops, the way CUPS's own filter uses it, then as PostScript.
bool filterPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *document = jobDocument(job);
  if (!document) return false;
  SpoolFile converted(job, "pdf.ps");
  if (!converted.file) return false;
  converted.file.reset();
  if (!runPdftops(job, document, converted.path)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "pdftops could not convert the PDF document.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  int pages = dscPageCount(converted.path);
  papplJobSetImpressions(job, pages);
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, pages, true);
  int copies = options->copies > 0 ? options->copies : 1;
  bool done = printDocument(job, device, converted.path, jobFilterOptions(job, options), copies);
  papplJobDeletePrintOptions(options);
  if (done) papplJobSetImpressionsCompleted(job, pages * copies);
  return done;
}

}  // namespace

void configurePostScriptDriver(pappl_pr_driver_data_t &data) {
  data.format = kPostScript;
  data.printfile_cb = printFile;
  data.rstartjob_cb = startJob;
  data.rstartpage_cb = startPage;
  data.rwriteline_cb = writeLine;
  data.rendpage_cb = endPage;
  data.rendjob_cb = endJob;
}

void registerPostScriptFilters(pappl_system_t *system) {
  if (pdftopsInstalled())
    papplSystemAddMIMEFilter(system, "application/pdf", kPostScript, runFilterOnce, reinterpret_cast<void *>(filterPdf));
}
