// The whole tavfilter pass, in-process, over an arbitrary document. The first input byte
// switches features on (watermark, covers, inserted sheets, interleaving, colour, duplex), so
// every stage of the rewriting pass and the page engine sees fuzzed documents.
#include "psfilter/tavfilter.h"

#include "fuzz_job.h"

#include <string>

namespace {
std::string jobPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  jobPath = prepareFuzzJob(TAV_FUZZ_PPD, "job.ps");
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
  return runFuzzJob(runTavfilter, jobPath, data, size, {"Office", "7", "root", "Fuzz job", "1", options});
}
