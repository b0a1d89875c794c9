// The whole tavfilter pass, in-process, over an arbitrary document. The first input byte
// switches features on (watermark, covers, inserted sheets, interleaving, colour, duplex), so
// every stage of the rewriting pass and the page engine sees fuzzed documents. Whatever the
// document holds, the only universal exits in the output are the filter's own: the one opening
// its header and the two of the job end it writes last.
#include "psfilter/tavfilter.h"

#include "fuzz_job.h"

#include <string>
#include <string_view>

namespace {
std::string jobPath;

constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kJobEnd = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X";

void checkOutput() {
  std::string out;
  char block[65536];
  lseek(1, 0, SEEK_SET);
  for (ssize_t n; (n = read(1, block, sizeof block)) > 0;) out.append(block, static_cast<size_t>(n));
  const size_t end = out.ends_with(kJobEnd) ? out.size() - kJobEnd.size() : out.size();
  for (size_t at = out.find(kUel); at != std::string::npos; at = out.find(kUel, at + 1))
    if (at != 0 && at < end) __builtin_trap();
  ftruncate(1, 0);
  lseek(1, 0, SEEK_SET);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  jobPath = prepareFuzzJob(TAV_FUZZ_PPD, "job.ps");
  const std::string outPath = jobPath + ".out";
  int out = open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(out, 1);
  close(out);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t features = data[0];
  std::string options = "PageSize=A4";
  if (features & 1) options += " Wren=true Wtxt=Custom.Fuzz\\ (text)\\\\";
  if (features & 2) options += " TvCoverModeValue=" + std::to_string(1 + (features >> 4) % 63);
  if (features & 4) options += " Pins=On TvPageinsertValue=" + std::to_string((features >> 5) % 4) + " TvPageinsertNums=1,3-5,8";
  if (features & 8) options += " TvIntLvValue=" + std::to_string(1 + (features >> 6));
  if (features & 16) options += " ColorModel=Gray Malt=1.5 Mact=-2";
  else options += " ColorModel=CMYK Cadj=true Cabt=3";
  if (features & 32) options += " Duplex=DuplexNoTumble";
  runFuzzJob(runTavfilter, jobPath, data, size, {"Office", "7", "root", "Fuzz job", "1", options});
  checkOutput();
  return 0;
}
