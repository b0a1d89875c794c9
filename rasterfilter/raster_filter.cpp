#include "rasterfilter/raster_filter.h"

#include "common/escape.h"
#include "common/fatal.h"
#include "common/job_input.h"
#include "common/policy_enforce.h"
#include "common/policy_login.h"
#include "common/policy_settings.h"
#include "rasterfilter/job_header.h"
#include "rasterfilter/option_text.h"
#include "rasterfilter/page_encoder.h"
#include "rasterfilter/ppd_setup.h"
#include "rasterfilter/raster_option_file.h"
#include "rasterfilter/raster_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
      if (errno != EINTR || cancelRequested()) return -1;
    }
    if (input.end == 0) return 0;
  }
  size_t n = std::min(length, input.end - input.start);
  std::memcpy(buffer, input.block.data() + input.start, n);
  input.start += n;
  return static_cast<ssize_t>(n);
}

// The print-policy gate: false when the policy server refuses the job. The verdict may turn a
// simplex job into a long-edge duplex one (the "Duplex" job option).
bool policyAllowsJob(RasterRun &run) {
  char **argv = run.argv;
  run.policy = readPolicySettings(argv, [argv](std::string_view name) { return readRasterOptionFileValue(argv, name); });
  if (!run.policy.enabled) return true;
  run.reply = policyLogin(run.policy);
  return enforceRasterPolicy(run.jobOptions, run.reply, run.policy);
}

// How the page loop ended: the stream ran out, a page header could not be converted (the job
// fails), or the job was cancelled during a page (no trailer follows).
enum class PagesEnd { Done, Malformed, Cancelled };

// Every page of the stream: the job header at the first, then set-up, rows and end.
PagesEnd printPages(RasterRun &run, cups_raster_t *raster) {
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(raster, &header)) {
    if (auto problem = pageHeaderProblem(header)) {
      std::fputs(problem->c_str(), stderr);
      return PagesEnd::Malformed;
    }
    ++run.job.pageNumber;
    if (run.job.pageNumber == 1) writeJobHeader(run, header);
    RasterPage page;
    startRasterPage(run, page, header);
    RowsEnd end = sendPageRows(run, page, [raster](uint8_t *row, unsigned size) {
      return cupsRasterReadPixels(raster, row, size) == size;
    });
    if (end == RowsEnd::Cancelled) {
      cancelRasterJob(run, page);
      return PagesEnd::Cancelled;
    }
    endRasterPage(run, page);
    // The scheduler counts the job's impressions from these lines: each page once it has gone
    // out, with the copies the printer makes of it.
    std::fprintf(stderr, "PAGE: %d %d\n", run.job.pageNumber, run.job.copies);
  }
  return PagesEnd::Done;
}

int runJob(RasterRun &run) {
  JobInput input;
  if (!openJobInput(run.argc, run.argv, input)) return 1;
  // A stream too short for its sync word holds no pages; the job still gets its trailer.
  RasterInput reader;
  reader.fd = input.fd;
  RasterHandle raster(cupsRasterOpenIO(readRasterInput, &reader, CUPS_RASTER_READ));

  readPpdFlags(run);
  completeOptionsFromPpd(run);
  settlePrivatePrint(run);
  if (!policyAllowsJob(run)) {
    run.ppd.reset();
    std::fputs("WARNING: JAS settings have stopped printing\n", stderr);
    return 1;
  }

  PagesEnd end = raster ? printPages(run, raster.get()) : PagesEnd::Done;
  if (end == PagesEnd::Cancelled) return 0;
  writeJobTrailer(run);
  bool written = run.out.flush();
  run.ppd.reset();
  raster.reset();
  if (!written) {
    std::fprintf(stderr, "ERROR: Unable to write print data: %s\n", std::strerror(run.out.errorNumber()));
    return 1;
  }
  if (end == PagesEnd::Malformed) return 1;
  if (run.job.pageNumber == 0) {
    std::fputs("ERROR: No pages found!\n", stderr);
    return 1;
  }
  std::fputs("INFO: Ready to print.\n", stderr);
  return 0;
}

}  // namespace

int runRasterFilter(int argc, char **argv) {
  RasterRun run;
  run.argc = argc;
  run.argv = argv;
  setbuf(stderr, nullptr);
  if (argc > 5) run.jobOptions.parse(argv[5]);
  std::fputs("Starting tavfilter_pcl\n", stderr);
  dumpArguments(argc, argv);
  if (argc != 6 && argc != 7) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    return runJob(run);
  } catch (const FatalError &error) {
    std::fputs(error.what(), stderr);
    return error.status;
  }
}
