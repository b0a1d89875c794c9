// Renders a job with its watermark drawing calls counted page by page, so a test can tell a page
// without the watermark, or with it twice, from a page that carries it once.
#pragma once

#include "support/ghostscript_render.h"

#include <string>
#include <vector>

struct WatermarkProbe {
  RenderResult drawn;     // the job as the printer draws it
  RenderResult undrawn;   // the same job with the drawing calls counted but painting nothing
  std::vector<int> draws;  // drawing calls made before each page's end, page by page
  int totalDraws = 0;      // all drawing calls (a document's own EndPage hides its page ends)
};

// Renders the PostScript document of a tavfilter job twice at the given resolution.
WatermarkProbe probeWatermark(const std::string &postscript, int resolution = 20);

// Fraction of the pixels in the middle ninth of the page (the centre third across and down) that
// the watermark changed: compares the drawn and the undrawn page.
double centreChange(const GrayPage &drawn, const GrayPage &undrawn);
