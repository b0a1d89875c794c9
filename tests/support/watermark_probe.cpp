#include "support/watermark_probe.h"

#include <cstdlib>
#include <sstream>

namespace {

// Reports every page end (showpage or copypage) on standard output; installed first, so the
// job's own EndPage hook chains to it.
const char kPageEndProbe[] =
    "<</EndPage {exch pop dup 2 ne {(PROBE-PAGE-END\\n) print flush} if 2 ne} bind>> setpagedevice\n";

// Wraps the two drawing procedures right after the job defines them; both page-end paths call
// them by name.
std::string drawProbe(bool paint) {
  std::string out;
  for (const char *name : {"DrawOverlay", "DrawWatermark"}) {
    std::string original = std::string("Probe") + name;
    out += "/" + original + " /" + name + " load def\n/" + name + " {(PROBE-DRAW\\n) print flush" +
           (paint ? " " + original : std::string()) + "} def\n";
  }
  return out;
}

std::string instrumented(const std::string &postscript, bool paint) {
  constexpr std::string_view kProceduresEnd = "%%End of DrawWatermark procedure section\n";
  std::string out = kPageEndProbe + postscript;
  size_t at = out.find(kProceduresEnd);
  if (at != std::string::npos) out.insert(at + kProceduresEnd.size(), drawProbe(paint));
  return out;
}

}  // namespace

WatermarkProbe probeWatermark(const std::string &postscript, int resolution) {
  WatermarkProbe probe;
  probe.drawn = renderPostScript(instrumented(postscript, true), resolution);
  probe.undrawn = renderPostScript(instrumented(postscript, false), resolution);
  std::istringstream lines(probe.drawn.messages);
  int draws = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "PROBE-DRAW") ++draws, ++probe.totalDraws;
    if (line == "PROBE-PAGE-END") {
      probe.draws.push_back(draws);
      draws = 0;
    }
  }
  return probe;
}

double centreChange(const GrayPage &drawn, const GrayPage &undrawn) {
  if (drawn.width != undrawn.width || drawn.height != undrawn.height) return 0;
  long changed = 0, total = 0;
  for (int y = drawn.height / 3; y < drawn.height * 2 / 3; ++y)
    for (int x = drawn.width / 3; x < drawn.width * 2 / 3; ++x, ++total)
      if (std::abs(drawn.at(x, y) - undrawn.at(x, y)) > 16) ++changed;
  return total ? static_cast<double>(changed) / total : 0;
}
