/*
 * Turns the job's colour-adjustment values into PJL SET lines, choosing the branch by colorSpace:
 * "0" writes HSL lines, "1" writes RGB level lines, and any other value writes nothing. Every
 * branch names itself in the log. Each value passes significantAdjustment before its line is
 * written, so values it does not accept add no line.
 */
#include "rasterfilter/color_adjust_raster.h"

#include "common/color_adjust_value.h"

namespace {

void writeIfSignificant(PclOutput &out, float value, const char *format) {
  if (significantAdjustment(value)) out.printf(format, static_cast<double>(value));
}

void logLine(const RasterLog &log, std::string_view line) {
  // The log callback may be empty, and then logging is skipped.
  if (log) log(line);
}

}  // namespace

void writeRasterColorAdjust(PclOutput &out, const ColorAdjustValues &c, const RasterLog &log) {
  if (c.colorSpace == "0") {
    logLine(log, "HSL detected\n");
    if (significantAdjustment(c.hueMaster)) {
      // A master hue replaces every other HSL setting.
      out.printf("@PJL SET THUE=%f\n", static_cast<double>(c.hueMaster));
      return;
    }
    const char *hueFormats[] = {"@PJL SET THUER=%f\n", "@PJL SET THUEY=%f\n", "@PJL SET THUEG=%f\n",
                                "@PJL SET THUEC=%f\n", "@PJL SET THUEB=%f\n", "@PJL SET THUEM=%f\n"};
    // hues[i] is written with the format at the same index, so the order of hues matches
    // hueFormats.
    for (size_t i = 0; i < c.hues.size(); ++i) writeIfSignificant(out, c.hues[i], hueFormats[i]);
    writeIfSignificant(out, c.saturation, "@PJL SET TSATURATION=%f\n");
    writeIfSignificant(out, c.lightness, "@PJL SET TLIGHTNESS=%f\n");
    writeIfSignificant(out, c.contrast, "@PJL SET TCONTRAST=%f\n");
  } else if (c.colorSpace == "1") {
    logLine(log, "CB detected\n");
    const char *levelFormats[] = {"@PJL SET TRGBLEVELR=%f\n", "@PJL SET TRGBLEVELG=%f\n", "@PJL SET TRGBLEVELB=%f\n"};
    for (size_t i = 0; i < c.rgbLevels.size(); ++i) writeIfSignificant(out, c.rgbLevels[i], levelFormats[i]);
  } else {
    logLine(log, "No color adjustment\n");
  }
}
