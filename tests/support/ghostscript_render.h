// Renders PostScript with Ghostscript into 8-bit grey pages, so tests can check what a job
// actually draws.
#pragma once

#include <string>
#include <vector>

struct GrayPage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // rows top to bottom, 0 black .. 255 white

  unsigned char at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Fraction of pixels darker than threshold in the box [x0,x1) x [y0,y1), in device pixels.
  double darkFraction(int x0, int y0, int x1, int y1, int threshold = 128) const;
  double darkFraction(int threshold = 128) const { return darkFraction(0, 0, width, height, threshold); }
  // Mean grey value of the box.
  double mean(int x0, int y0, int x1, int y1) const;
};

struct RenderResult {
  int status = -1;       // Ghostscript's exit status
  std::string messages;  // its standard output and error (PostScript errors show here)
  std::vector<GrayPage> pages;
  bool clean() const { return status == 0 && messages.find("Error") == std::string::npos; }
};

// The PostScript document of a printer job: from its "%!PS-Adobe" line up to the universal exit
// sequence that follows it (the PJL around the document is cut away).
std::string postScriptOf(const std::string &job);

// Renders a PostScript document at the given resolution (dots per inch).
RenderResult renderPostScript(const std::string &postscript, int resolution = 20);

// Renders many PostScript documents with one Ghostscript run, one result each. Every document
// runs in a save level of its own with its errors caught, the way a printer's job server keeps
// jobs apart: an error ends that document only (status 1, "Error: /<name> in <command>").
std::vector<RenderResult> renderPostScriptJobs(const std::vector<std::string> &documents, int resolution = 20);
