#include "rasterfilter/raster_filter.h"

#include "common/byte_stream.h"
#include "common/escape.h"
#include "common/fatal.h"
#include "common/job_cancel.h"
#include "common/job_host.h"
#include "common/job_input.h"
#include "rasterfilter/policy_enforce_raster.h"
#include "common/policy_login.h"
#include "common/policy_settings.h"
#include "rasterfilter/option_text.h"
#include "rasterfilter/page_header_checks.h"
#include "rasterfilter/ppd_setup.h"
#include "rasterfilter/raster_encoder.h"
#include "rasterfilter/raster_option_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

const char kUsage[] = "ERROR: tavfilter_pcl job-id user title copies options [file]\n";

// The seven arguments as CUPS passed them, secrets masked. Titles and options come from whoever
// submitted the job: each stays on its own line, so none can pose as a scheduler message.
void dumpArguments(int argc, char **argv) {
  for (int i = 0; i < 7; ++i) {
    if (i >= argc) {
      std::fprintf(stderr, "arg%d %s\n", i + 1, "(null)");
    } else if (i == 5) {
      std::fprintf(stderr, "arg%d %s\n", i + 1, escapeForLog(maskSecretOptions(argv[i])).c_str());
    } else {
      std::fprintf(stderr, "arg%d %s\n", i + 1, escapeForLog(argv[i]).c_str());
    }
  }
}

// Raster input, read ahead in blocks: libcups asks for one row per call, and a read call per
// row costs more than the copy out of the block. A blocked read is given up when the job is
// cancelled, so the page can be closed instead of waiting for data that will not come.
struct RasterInput {
  static constexpr size_t kBlockBytes = 64 * 1024;
  int fd = 0;
  const JobHost *host = nullptr;
  std::vector<unsigned char> block = std::vector<unsigned char>(kBlockBytes);
  size_t start = 0, end = 0;  // the bytes of block not yet handed out
};

ssize_t readRasterInput(void *context, unsigned char *buffer, size_t length) {
  auto &input = *static_cast<RasterInput *>(context);
  if (input.start == input.end) {
    // Requests as large as the block go straight to the caller's buffer.
    bool direct = length >= input.block.size();
    for (;;) {
      ssize_t n = read(input.fd, direct ? buffer : input.block.data(), direct ? length : input.block.size());
      if (n >= 0) {
        if (direct) return n;
        input.start = 0;
        input.end = static_cast<size_t>(n);
        break;
      }
      if (errno != EINTR || jobCancelled(*input.host)) return -1;
    }
    if (input.end == 0) return 0;
  }
  size_t n = std::min(length, input.end - input.start);
  std::memcpy(buffer, input.block.data() + input.start, n);
  input.start += n;
  return static_cast<ssize_t>(n);
}

// Everything one run owns: arguments, options, PPD, policy records and standard output.
struct RasterRun {
  int argc = 0;
  char **argv = nullptr;
  JobHost host;             // standard error, the SIGTERM flag, the environment
  const char *ppdPath = nullptr;  // $PPD
  RasterOptionFile optionFile;
  CupsOptions jobOptions;   // argument 5, completed with the PPD defaults
  PpdHandle ppd;            // the PPD named by $PPD, when it opens
  PpdFlags device;
  PrivatePrint privatePrint;
  PolicySettings policy;    // filled by the policy check; disabled by default
  std::optional<PolicyReply> reply;
  FdWriter out{1};          // standard output, flushed at every page end
  bool encoding = false;    // the encoder has been given the job
};

// The printer option file of the job's user and queue, as the entry read it once.
RasterOptionLookup optionLookup(const RasterRun &run) {
  return [&run](std::string_view name) { return readRasterOptionFileValue(run.optionFile, name, run.host); };
}

// The print-policy gate: false when the policy server refuses the job. The verdict may turn a
// simplex job into a long-edge duplex one (the "Duplex" job option).
bool policyAllowsJob(RasterRun &run) {
  run.policy = readPolicySettings(run.argv, optionLookup(run), run.host);
  if (!run.policy.enabled) return true;
  // The scheduler's SIGTERM during the wait for the server ends the job as tavfilter's does:
  // the wait gives up, the job unwinds with status 0 and no page is sent.
  armPageCancel();
  run.reply = policyLogin(run.policy, run.host);
  const bool allowed = enforceRasterPolicy(run.jobOptions, run.reply, run.policy, run.host);
  ignoreJobCancel();
  stopIfCancelled(run.host);
  return allowed;
}

// Hands the job to the encoder, writing to standard output. The options are read when the first
// page arrives, as the job header needs them; a job without pages only gets the trailer.
void beginEncoding(RasterRun &run, RasterEncoder &encoder, bool withOptions) {
  RasterJobOptions options;
  if (withOptions) {
    options = readRasterJobOptions({.jobOptions = run.jobOptions,
                                    .optionText = run.argv[5],
                                    .ppd = run.ppd.get(),
                                    .device = run.device,
                                    .optionFile = optionLookup(run),
                                    .user = run.argv[2],
                                    .title = run.argv[3],
                                    .privatePrint = run.privatePrint,
                                    .policy = &run.policy,
                                    .reply = run.reply ? &*run.reply : nullptr,
                                    .host = &run.host});
  }
  FdWriter &out = run.out;
  auto sink = [&out](std::span<const uint8_t> bytes) {
    out.write(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return out.flush();
  };
  auto log = [&run](std::string_view line) { logStatusText(run.host, line); };
  beginRasterJob(encoder, std::move(options), sink, log);
  run.encoding = true;
}

// How a page's rows ended.
enum class RowsEnd { Complete, ShortRead, Cancelled };

// The row loop: reads every row straight into the encoder's row buffer, converts and sends it,
// and reports progress every 128 rows.
RowsEnd sendPageRows(const JobHost &host, RasterEncoder &encoder, cups_raster_t *raster, const cups_page_header2_t &h) {
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    if (y % 128 == 0)
      logLine(host, LogLevel::Info, "Printing page %d, %d%% complete...", encoder.job.pageNumber,
              static_cast<int>(uint64_t{y} * 100 / h.cupsHeight));
    std::span<uint8_t> row = rasterRowBuffer(encoder);
    if (cupsRasterReadPixels(raster, row.data(), static_cast<unsigned>(row.size())) != row.size())
      return jobCancelled(host) ? RowsEnd::Cancelled : RowsEnd::ShortRead;
    writeRasterRow(encoder, row);
    if (jobCancelled(host)) return RowsEnd::Cancelled;
  }
  return RowsEnd::Complete;
}

// How the page loop ended: the stream ran out, a page header could not be converted (the job
// fails), or the job was cancelled during a page (no trailer follows).
enum class PagesEnd { Done, Malformed, Cancelled };

// Every page of the stream: set-up (the job header at the first), rows and end. SIGTERM is
// caught from page start to page end only: a cancel then completes the page.
PagesEnd printPages(RasterRun &run, RasterEncoder &encoder, cups_raster_t *raster) {
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(raster, &header)) {
    std::optional<std::string> problem = pageHeaderProblem(header);
    if (!problem) {
      if (!run.encoding) beginEncoding(run, encoder, true);
      armPageCancel();
      problem = startRasterPage(encoder, header);
    }
    if (problem) {
      logStatusText(run.host, *problem);
      return PagesEnd::Malformed;
    }
    RowsEnd end = sendPageRows(run.host, encoder, raster, header);
    if (end == RowsEnd::Cancelled) {
      cancelRasterPage(encoder);
      return PagesEnd::Cancelled;
    }
    endRasterPage(encoder);
    ignoreJobCancel();
    // The scheduler counts the job's impressions from these lines: each page once it has gone
    // out, with the copies the printer makes of it.
    logLine(run.host, LogLevel::Page, "%d %d", encoder.job.pageNumber, encoder.job.copies);
  }
  return PagesEnd::Done;
}

int runJob(RasterRun &run) {
  JobInput input;
  if (!openJobInput(run.argc, run.argv, input, run.host)) return 1;
  // A stream too short for its sync word holds no pages; the job still gets its trailer.
  RasterInput reader;
  reader.fd = input.fd;
  reader.host = &run.host;
  RasterHandle raster(cupsRasterOpenIO(readRasterInput, &reader, CUPS_RASTER_READ));

  {
    TempFile schedulerCopy;  // removed once the PPD is read
    const std::string ppdPath = jobPpdPath(run.argv[0], schedulerCopy);
    if (!ppdPath.empty()) run.ppd = openJobPpd(ppdPath.c_str(), run.jobOptions, run.device);
  }
  run.privatePrint = settleRasterPrivatePrint(optionLookup(run), run.host);
  if (!policyAllowsJob(run)) {
    run.ppd.reset();
    logText(run.host, LogLevel::Warning, "JAS settings have stopped printing");
    return 1;
  }

  RasterEncoder encoder;
  PagesEnd end = raster ? printPages(run, encoder, raster.get()) : PagesEnd::Done;
  if (end == PagesEnd::Cancelled) return 0;
  if (!run.encoding) beginEncoding(run, encoder, false);
  bool written = endRasterJob(encoder);
  run.ppd.reset();
  raster.reset();
  if (!written) {
    logLine(run.host, LogLevel::Error, "Unable to write print data: %s", std::strerror(run.out.errorNumber()));
    return 1;
  }
  if (end == PagesEnd::Malformed) return 1;
  if (encoder.job.pageNumber == 0) {
    logText(run.host, LogLevel::Error, "No pages found!");
    return 1;
  }
  logText(run.host, LogLevel::Info, "Ready to print.");
  return 0;
}

}  // namespace

int runRasterFilter(int argc, char **argv) {
  RasterRun run;
  run.argc = argc;
  run.argv = argv;
  run.host = cupsProgramHost();
  run.ppdPath = std::getenv("PPD");
  setbuf(stderr, nullptr);
  if (argc > 5) run.jobOptions.parse(argv[5]);
  std::fputs("Starting tavfilter_pcl\n", stderr);
  dumpArguments(argc, argv);
  if (argc != 6 && argc != 7) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    run.optionFile = rasterOptionFile(argv, run.host.optionRoot, std::getenv("USER"), run.ppdPath);
    run.optionFile.file = snapshotOptionFile(std::move(run.optionFile.file), run.host);
    return runJob(run);
  } catch (const FatalError &error) {
    logStatusText(run.host, error.what());
    return error.status;
  }
}
