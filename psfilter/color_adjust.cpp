/*
 * Writes the colour-adjustment PJL SET lines of the job header and builds the monochrome
 * brightness and contrast transfer text. writeColorAdjustLines sets the order: the basic lines
 * first. Then, only when the job options carry "AdjustmentMethod", it writes per-class colour
 * lines or monochrome lines, chosen by colour mode. Last come the sixteen colour-balance levels,
 * when the option file's cColBalCMYK is "True". Most value lines pass through writeIf, so a value
 * that significantAdjustment rejects leaves no line. buildGammaCorrection writes nothing itself:
 * it returns its text to the caller.
 */
#include "psfilter/color_adjust.h"

#include "common/color_adjust_value.h"
#include "common/option_file.h"

#include <cstdio>

namespace {

// The float is passed as a double because printf-style varargs expect double for %f.
void writeIf(FdWriter &out, const char *format, float value) {
  if (significantAdjustment(value)) out.printf(format, static_cast<double>(value));
}

// The per-class line formats; the index is the class (text, image, graphics).
struct ClassFormats {
  // Each array is indexed by object class: 0 text, 1 image, 2 graphics, the same order classSet
  // uses.
  const char *cyanRed[3], *magentaGreen[3], *yellowBlue[3], *hueMaster[3];
  const char *hueRed[3], *hueYellow[3], *hueGreen[3], *hueCyan[3], *hueBlue[3], *hueMagenta[3];
  const char *saturation[3], *lightness[3], *contrast[3];
};

// The rows must follow ClassFormats' member order, since aggregate initialisation assigns them by
// position. Each row lists the text, image and graphics formats in that order.
constexpr ClassFormats kClass = {
    {"@PJL SET TRGBLEVEL=RT%.1f\n", "@PJL SET TRGBLEVEL=RR%.1f\n", "@PJL SET TRGBLEVEL=RV%.1f\n"},
    {"@PJL SET TRGBLEVEL=GT%.1f\n", "@PJL SET TRGBLEVEL=GR%.1f\n", "@PJL SET TRGBLEVEL=GV%.1f\n"},
    {"@PJL SET TRGBLEVEL=BT%.1f\n", "@PJL SET TRGBLEVEL=BR%.1f\n", "@PJL SET TRGBLEVEL=BV%.1f\n"},
    {"@PJL SET THUETEXT=%.1f\n", "@PJL SET THUERASTER=%.1f\n", "@PJL SET THUEVECTOR=%.1f\n"},
    {"@PJL SET THUEATTRIB=RT%.1f\n", "@PJL SET THUEATTRIB=RR%.1f\n", "@PJL SET THUEATTRIB=RV%.1f\n"},
    {"@PJL SET THUEATTRIB=YT%.1f\n", "@PJL SET THUEATTRIB=YR%.1f\n", "@PJL SET THUEATTRIB=YV%.1f\n"},
    {"@PJL SET THUEATTRIB=GT%.1f\n", "@PJL SET THUEATTRIB=GR%.1f\n", "@PJL SET THUEATTRIB=GV%.1f\n"},
    {"@PJL SET THUEATTRIB=CT%.1f\n", "@PJL SET THUEATTRIB=CR%.1f\n", "@PJL SET THUEATTRIB=CV%.1f\n"},
    {"@PJL SET THUEATTRIB=BT%.1f\n", "@PJL SET THUEATTRIB=BR%.1f\n", "@PJL SET THUEATTRIB=BV%.1f\n"},
    {"@PJL SET THUEATTRIB=MT%.1f\n", "@PJL SET THUEATTRIB=MR%.1f\n", "@PJL SET THUEATTRIB=MV%.1f\n"},
    {"@PJL SET TSATUTEXT=%.1f\n", "@PJL SET TSATURASTER=%.1f\n", "@PJL SET TSATUVECTOR=%.1f\n"},
    {"@PJL SET TLIGHTTEXT=%.1f\n", "@PJL SET TLIGHTRASTER=%.1f\n", "@PJL SET TLIGHTVECTOR=%.1f\n"},
    {"@PJL SET TCONTTEXT=%.1f\n", "@PJL SET TCONTRASTER=%.1f\n", "@PJL SET TCONTVECTOR=%.1f\n"},
};

// Index 0 gives textAdjust and 1 gives imageAdjust; any other index falls to graphicsAdjust.
const ColorAdjustSet &classSet(const JobSettings &s, int index) {
  return index == 0 ? s.textAdjust : index == 1 ? s.imageAdjust : s.graphicsAdjust;
}

}  // namespace

void writeBasicColorAdjust(const JobSettings &s, const CupsOptions &jobOptions, FdWriter &out) {
  const char *space = jobOptions.get("CaColorSpace");
  // With the RGB colour space only the three RGB levels are written, and the function returns.
  // That skips the colour-mode and colorAdjust checks and every hue, saturation, lightness and
  // contrast line.
  if (space && std::string_view(space) == "1") {
    writeIf(out, "@PJL SET TRGBLEVELR=%f\n", s.cyanRed);
    writeIf(out, "@PJL SET TRGBLEVELG=%f\n", s.magentaGreen);
    writeIf(out, "@PJL SET TRGBLEVELB=%f\n", s.yellowBlue);
    return;
  }
  // In every other case the job must be in colour and have a non-zero adjustment method; otherwise
  // nothing is written.
  if (s.colorMode != ColorMode::Color || !s.colorAdjust) return;
  // A master hue shift replaces the single-hue shifts.
  if (significantAdjustment(s.hueMaster)) {
    writeIf(out, "@PJL SET THUE=%f\n", s.hueMaster);
  } else {
    writeIf(out, "@PJL SET THUER=%f\n", s.hueRed);
    writeIf(out, "@PJL SET THUEY=%f\n", s.hueYellow);
    writeIf(out, "@PJL SET THUEG=%f\n", s.hueGreen);
    writeIf(out, "@PJL SET THUEC=%f\n", s.hueCyan);
    writeIf(out, "@PJL SET THUEB=%f\n", s.hueBlue);
    writeIf(out, "@PJL SET THUEM=%f\n", s.hueMagenta);
  }
  writeIf(out, "@PJL SET TSATURATION=%f\n", s.saturationValue);
  writeIf(out, "@PJL SET TLIGHTNESS=%f\n", s.brightnessValue);
  writeIf(out, "@PJL SET TCONTRAST=%f\n", s.contrastValue);
}

void writeObjectColorAdjust(const JobSettings &s, FdWriter &out) {
  // Only the per-object method writes class lines; every other method returns at once.
  if (s.colorAdjust != ColorAdjustMethod::PerObject) return;
  for (int c = 0; c < 3; ++c) {
    const ColorAdjustSet &set = classSet(s, c);
    writeIf(out, kClass.cyanRed[c], set.cyanRed);
    writeIf(out, kClass.magentaGreen[c], set.magentaGreen);
    writeIf(out, kClass.yellowBlue[c], set.yellowBlue);
    if (significantAdjustment(set.hueMaster)) {
      writeIf(out, kClass.hueMaster[c], set.hueMaster);
    } else {
      writeIf(out, kClass.hueRed[c], set.hueRed);
      writeIf(out, kClass.hueYellow[c], set.hueYellow);
      writeIf(out, kClass.hueGreen[c], set.hueGreen);
      writeIf(out, kClass.hueCyan[c], set.hueCyan);
      writeIf(out, kClass.hueBlue[c], set.hueBlue);
      writeIf(out, kClass.hueMagenta[c], set.hueMagenta);
    }
    writeIf(out, kClass.saturation[c], set.saturationValue);
    writeIf(out, kClass.lightness[c], set.brightnessValue);
    writeIf(out, kClass.contrast[c], set.contrastValue);
  }
}

void writeMonoAdjust(const JobSettings &s, FdWriter &out) {
  // The page-wide values are zero-checked directly rather than through writeIf. For example, a
  // brightnessMonoValue of 25 writes "TLIGHTNESS=2.5".
  if (s.colorAdjust == ColorAdjustMethod::All) {
    // The page-wide values are kept in tenths; the printer takes the option's own unit.
    if (s.brightnessMonoValue != 0) out.printf("@PJL SET TLIGHTNESS=%0.1f\n", s.brightnessMonoValue / 10.0);
    if (s.contrastMonoValue != 0) out.printf("@PJL SET TCONTRAST=%0.1f\n", s.contrastMonoValue / 10.0);
    return;
  }
  // For any method other than All, each class's own monochrome values go out through the per-class
  // formats.
  for (int c = 0; c < 3; ++c) {
    const ColorAdjustSet &set = classSet(s, c);
    writeIf(out, kClass.lightness[c], set.brightnessMonoValue);
    writeIf(out, kClass.contrast[c], set.contrastMonoValue);
  }
}

void writeColorBalance(const JobSettings &s, FdWriter &out) {
  static const char *const kFormats[16] = {
      "@PJL SET TCOLORBALANCE=XCF%i\n", "@PJL SET TCOLORBALANCE=XCH%i\n", "@PJL SET TCOLORBALANCE=XCM%i\n",
      "@PJL SET TCOLORBALANCE=XCL%i\n", "@PJL SET TCOLORBALANCE=XMF%i\n", "@PJL SET TCOLORBALANCE=XMH%i\n",
      "@PJL SET TCOLORBALANCE=XMM%i\n", "@PJL SET TCOLORBALANCE=XML%i\n", "@PJL SET TCOLORBALANCE=XYF%i\n",
      "@PJL SET TCOLORBALANCE=XYH%i\n", "@PJL SET TCOLORBALANCE=XYM%i\n", "@PJL SET TCOLORBALANCE=XYL%i\n",
      "@PJL SET TCOLORBALANCE=XKF%i\n", "@PJL SET TCOLORBALANCE=XKH%i\n", "@PJL SET TCOLORBALANCE=XKM%i\n",
      "@PJL SET TCOLORBALANCE=XKL%i\n"};
  // The mode line is written even when all sixteen levels are zero; only the zero levels
  // themselves are skipped.
  out.printf("@PJL SET TCOLORBALANCEMODE=ON\n");
  for (size_t i = 0; i < 16; ++i)
    if (s.colorBalance[i] != 0) out.printf(kFormats[i], s.colorBalance[i]);
}

std::string buildGammaCorrection(const JobSettings &s, const CupsOptions &jobOptions) {
  // Empty when the job names an adjustment method, since the monochrome values then go out as PJL
  // lines instead. Also empty when adjustment is off or the job is not monochrome.
  if (jobOptions.get("AdjustmentMethod") || !s.colorAdjust || s.colorMode != ColorMode::Mono) return {};
  if (s.brightnessMonoValue == 0 && s.contrastMonoValue == 0) return {};
  const double c = s.contrastMonoValue;
  // The factor grows with contrast and the offset with brightness. For example, contrast 20 gives
  // 1 + 0.15 + 0.01 = 1.16, and brightness 10 gives an offset of 0.05. Both are substituted into
  // the transfer procedure with four decimals.
  const float factor = static_cast<float>(1.0 + 0.0075 * c + 0.000025 * c * c);
  const float offset = static_cast<float>(0.005 * s.brightnessMonoValue);
  // l, a, @, BF, EF and SETTRANSFER come from the Macro_Basic resource sent with the prolog.
  char text[512];
  // Each "%%%%" becomes "%%" in the output. Text beyond 511 bytes is cut off by snprintf's bound.
  std::snprintf(text, sizeof text,
                "TPDLBASE begin\n[{\n%%%%BeginFeature: *GammaCorrection: (Brightness %d Contrast %d)\n BF{\n"
                " [currenttransfer /exec l {0.5 sub %0.4f mul 0.5 a @ 0 lt {pop 0}if @ 1 gt {pop 1}if %0.4f a"
                " @ 0 lt {pop 0}if @ 1 gt {pop 1}if} /exec l] cvx SETTRANSFER\n}EF\n%%%%EndFeature\n}"
                " stopped cleartomark\nend\nTPDLBASE /PageSV save put\nTPDLBASE /PageDevice currentpagedevice put",
                s.brightnessMonoValue, s.contrastMonoValue, static_cast<double>(factor),
                static_cast<double>(offset));
  return text;
}

void writeColorAdjustLines(const JobSettings &s, const CupsOptions &jobOptions, const OptionFile &file,
                           FdWriter &out) {
  writeBasicColorAdjust(s, jobOptions, out);
  // The presence of "AdjustmentMethod" in the job options alone decides whether class or
  // monochrome lines follow the basic ones.
  if (jobOptions.get("AdjustmentMethod")) {
    if (s.colorMode == ColorMode::Color) writeObjectColorAdjust(s, out);
    else writeMonoAdjust(s, out);
  }
  // The balance switch is read from the option file, not the job options, and only the exact value
  // "True" turns it on.
  auto balance = readOptionFileValue(file, "cColBalCMYK");
  if (balance && *balance == "True") writeColorBalance(s, out);
}
