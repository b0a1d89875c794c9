// The whole tavfilter_pcl run, in-process, over an arbitrary raster stream. The first input
// byte switches job options on (duplex, booklet, finishing, colour adjustment, copies, job
// name), so the header writer, the page encoder and the trailer all see fuzzed pages.
#include "rasterfilter/raster_filter.h"

#include "fuzz_job.h"

#include <string>

namespace {
std::string jobPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  jobPath = prepareFuzzJob(TAV_FUZZ_RASTER_PPD, "job.ras");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  uint8_t features = data[0];
  std::string options = "PageSize=A4";
  if (features & 1) options += " Duplex=DuplexNoTumble";
  if (features & 2) options += " TCBooklet=Left Bifold=True";
  if (features & 4) options += " Stpl=Left Pnch=TWO Scnt=3";
  if (features & 8) options += " ColorModel=RGB Cabt=3 Cact=-2 CaHr=1";
  if (features & 16) options += " CustomJobName=Fuzz\\ job\\\\ TvManagment=ON ManagementCodeValue=12";
  if (features & 32) options += " Coll=True TCEcoprint=ON";
  std::string copies = std::to_string(1 + (features >> 6));
  return runFuzzJob(runRasterFilter, jobPath, data, size, {"tavfilter_pcl", "7", "root", "Fuzz job", copies, options});
}
