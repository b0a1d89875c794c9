#include "rasterfilter/color_adjust_raster.h"

#include "rasterfilter/option_text.h"

#include <cmath>
#include <cstdio>

namespace {

// Values at or below 0.005 either way mean "no adjustment".
bool significant(float value) { return std::fabs(static_cast<double>(value)) > 0.005; }

// Writes format with the option's value when the value is significant.
void writeIfSignificant(FdWriter &out, const char *options, const char *name, const char *format) {
  float value = readOptionNumber(options, name);
  if (significant(value)) out.printf(format, static_cast<double>(value));
}

}  // namespace

void writeRasterColorAdjust(char *const *argv, FdWriter &out) {
  const char *options = argv[5];
  std::string space = readOptionText(options, "CaColorSpace", 256);
  if (space == "0") {
    std::fputs("HSL detected\n", stderr);
    float master = readOptionNumber(options, "CaHueMaster");
    if (significant(master)) {
      // A master hue replaces every other HSL setting.
      out.printf("@PJL SET THUE=%f\n", static_cast<double>(master));
      return;
    }
    writeIfSignificant(out, options, "CaHr", "@PJL SET THUER=%f\n");
    writeIfSignificant(out, options, "CaHy", "@PJL SET THUEY=%f\n");
    writeIfSignificant(out, options, "CaHg", "@PJL SET THUEG=%f\n");
    writeIfSignificant(out, options, "CaHc", "@PJL SET THUEC=%f\n");
    writeIfSignificant(out, options, "CaHb", "@PJL SET THUEB=%f\n");
    writeIfSignificant(out, options, "CaHm", "@PJL SET THUEM=%f\n");
    writeIfSignificant(out, options, "Cast", "@PJL SET TSATURATION=%f\n");
    writeIfSignificant(out, options, "Cabt", "@PJL SET TLIGHTNESS=%f\n");
    writeIfSignificant(out, options, "Cact", "@PJL SET TCONTRAST=%f\n");
  } else if (space == "1") {
    std::fputs("CB detected\n", stderr);
    writeIfSignificant(out, options, "CaCR", "@PJL SET TRGBLEVELR=%f\n");
    writeIfSignificant(out, options, "CaMG", "@PJL SET TRGBLEVELG=%f\n");
    writeIfSignificant(out, options, "CaYB", "@PJL SET TRGBLEVELB=%f\n");
  } else {
    std::fputs("No color adjustment\n", stderr);
  }
}
