// The outside converters the PostScript model relies on, as CUPS runs them: poppler's pdftops
// for PDF, and CUPS's own pstops, the pre-filter every PostScript job takes before tavfilter.
#pragma once

#include "printerapp/job_attributes.h"

#include <pappl/pappl.h>

#include <string>

// Each converter runs in a process group of its own; a cancel of its job ends the group at once,
// and so does the time limit (the job then fails with a state message saying so).
constexpr int kDefaultConverterSeconds = 600;
void setConverterTimeLimit(int seconds);

// Runs pstops on input with the model's PPD and the job's arguments (queue, job id, user,
// title, copies, options), as the scheduler would, into output. Its messages go to the job's
// log. False (logged) when it cannot run or fails.
bool runPstops(pappl_job_t *job, const FilterArguments &args, const std::string &ppdPath, const char *input,
               const char *output);

// Converts a PDF file to level 3 PostScript with poppler's pdftops; false (logged) on failure.
bool runPdftops(pappl_job_t *job, const char *input, const char *output);

// Whether pdftops is there to convert PDF at all.
bool pdftopsInstalled();

// Renders a PDF file with Ghostscript as 8-bit black CUPS raster pages of the given size (in
// points, the document scaled to fit) and resolution into output; false (logged) on failure.
bool runGhostscriptRaster(pappl_job_t *job, const char *input, const char *output, double widthPoints,
                          double lengthPoints, int xdpi, int ydpi);

// Whether Ghostscript is there to render PDF for the raster models.
bool ghostscriptInstalled();
