// The whole tavfilter pass, in-process, over an arbitrary document. The first input byte
// switches features on (watermark, covers, inserted sheets, interleaving, colour, duplex), so
// every stage of the rewriting pass and the page engine sees fuzzed documents.
#include "psfilter/tavfilter.h"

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
  // The printer-ready job goes nowhere; temporary files go to a private directory.
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  static char dir[] = "/tmp/tav-fuzz-XXXXXX";
  mkdtemp(dir);
  setenv("TMPDIR", dir, 1);
  setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  setenv("PPD", TAV_FUZZ_PPD, 1);
  setenv("TAVOLEN_OPTION_ROOT", "/nonexistent", 1);
  jobPath = std::string(dir) + "/job.ps";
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
  if (FILE *f = std::fopen(jobPath.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  std::vector<std::string> args = {"Office", "7", "root", "Fuzz job", "1", options, jobPath};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = runTavfilter(static_cast<int>(args.size()), argv.data());
  if (status != 0 && status != 1) __builtin_trap();
  return 0;
}
