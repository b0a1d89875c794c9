// The whole tavfilter_pcl run, in-process, over an arbitrary raster stream. The first input
// byte switches job options on (duplex, booklet, finishing, colour adjustment, copies, job
// name), so the header writer, the page encoder and the trailer all see fuzzed pages.
#include "rasterfilter/raster_filter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string jobPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The PCL goes nowhere; anything temporary goes to a private directory.
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  static char dir[] = "/tmp/tav-fuzz-pcl-XXXXXX";
  mkdtemp(dir);
  setenv("TMPDIR", dir, 1);
  setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  setenv("PPD", TAV_FUZZ_RASTER_PPD, 1);
  setenv("TAVOLEN_OPTION_ROOT", "/nonexistent", 1);
  jobPath = std::string(dir) + "/job.ras";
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
  if (FILE *f = std::fopen(jobPath.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  std::vector<std::string> args = {"tavfilter_pcl", "7", "root", "Fuzz job", copies, options, jobPath};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = runRasterFilter(static_cast<int>(args.size()), argv.data());
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
