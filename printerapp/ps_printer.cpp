#include "printerapp/ps_printer.h"

#include "printerapp/job_context.h"
#include "printerapp/ps_document.h"
#include "printerapp/setup_code.h"
#include "printerapp/tavfilter_bridge.h"

#include <cups/file.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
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
  const char *title = papplJobGetName(job);
  const char *user = papplJobGetUsername(job);
  context->writer = std::make_unique<PsDocumentWriter>(
      *context->sink, PsDocumentInfo{title ? title : "", user ? user : "",
                                     setupFeatureCode(ppdPathOf(job), context->options)});
  papplJobSetData(job, context.release());
  return true;
}

bool startPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
  auto *context = static_cast<PsRasterJob *>(papplJobGetData(job));
  const cups_page_header2_t &h = options->header;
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

bool endJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  std::unique_ptr<PsRasterJob> context(static_cast<PsRasterJob *>(papplJobGetData(job)));
  papplJobSetData(job, nullptr);
  if (!context) return false;
  context->writer->finish();
  std::fflush(context->spool->file.get());
  if (context->sink->failed) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to write the PostScript document.");
    return false;
  }
  if (papplJobIsCanceled(job)) return true;
  return deliverThroughTavfilter(job, device, filterArgumentsFor(job, context->options, options->copies),
                                 context->spool->path);
}

// A PostScript document from the client or from pdftops: the PPD's feature code goes into its
// setup section, as CUPS's pre-filter would put it, before tavfilter sees it.
bool printDocument(pappl_job_t *job, pappl_device_t *device, const char *documentPath, pappl_pr_options_t *options) {
  FilterOptions filter = jobFilterOptions(job, options);
  std::string code = setupFeatureCode(ppdPathOf(job), filter);
  SpoolFile prepared(job, "setup.ps");
  FileHandle in(std::fopen(documentPath, "rb"));
  if (!in || !prepared.file) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the document.");
    return false;
  }
  // The head (comments, prolog, setup) ends at the first page; the rest is copied as it is.
  std::string head;
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  bool pageSeen = false;
  std::string firstPage;
  while ((length = getline(&line, &capacity, in.get())) > 0) {
    std::string_view text(line, static_cast<size_t>(length));
    if (text.starts_with("%%Page:")) {
      firstPage.assign(text);
      pageSeen = true;
      break;
    }
    head.append(text);
  }
  std::free(line);
  FileSink out(prepared.file.get());
  out.write(withSetupCode(head, code));
  if (pageSeen) out.write(firstPage);
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) out.write(std::string_view(buffer, n));
  std::fflush(prepared.file.get());
  if (out.failed) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to write the PostScript document.");
    return false;
  }
  return deliverThroughTavfilter(job, device, filterArgumentsFor(job, filter, options->copies), prepared.path);
}

bool printFile(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  const char *document = jobDocument(job);
  return document && printDocument(job, device, document, options);
}

std::string pdftopsPath() {
  if (const char *path = std::getenv("TAVOLEN_PDFTOPS"); path && *path) return path;
  return "/usr/bin/pdftops";
}

// PDF through poppler's pdftops, the way CUPS's own filter uses it, then as PostScript.
bool filterPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *document = jobDocument(job);
  if (!document) return false;
  SpoolFile converted(job, "pdf.ps");
  if (!converted.file) return false;
  converted.file.reset();
  std::string tool = pdftopsPath();
  pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), "pdftops", "-level3", "-origpagesizes", document, converted.path,
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "pdftops could not convert the PDF document.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  papplJobSetImpressions(job, 1);
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 0, true);
  bool done = printDocument(job, device, converted.path, options);
  papplJobDeletePrintOptions(options);
  if (done) papplJobSetImpressionsCompleted(job, 1);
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
  if (access(pdftopsPath().c_str(), X_OK) == 0)
    papplSystemAddMIMEFilter(system, "application/pdf", kPostScript, filterPdf, nullptr);
}
