// One CUPS raster page to PCL: page set-up (copies, orientation, paper, raster geometry, colour
// configuration, compression), the rows, and the page end. Stages are free functions over
// buffers so tests can drive them without a process.
#pragma once

#include "rasterfilter/halftone.h"
#include "rasterfilter/raster_job.h"

#include <cups/raster.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Per-page state, allocated at page start and released at page end.
struct RasterPage {
  cups_page_header2_t header{};
  int planeDepth = 1;          // bits per colour, 8 counting as 1
  int method = 0;              // compression of every transfer (0, 1, 2 or 3)
  int blankRows = 0;           // blank monochrome rows not yet sent
  size_t planeBytes = 0;       // (cupsWidth + 7) / 8
  std::vector<uint8_t> rowBuffer;      // the row as read, or packed from the 8-bit row
  std::vector<uint8_t> contoneBuffer;  // the 8-bit row
  std::vector<uint8_t> planeBuffer;    // two bit planes of a 2-bit row
  std::vector<uint8_t> packBuffer;     // compressed transfer
  std::vector<std::vector<uint8_t>> seedRows;  // method 3: last row sent, per plane
  ErrorRows errors;
};

// Why a page header cannot be converted safely ("ERROR: ..." line), or none when it can.
std::optional<std::string> pageHeaderProblem(const cups_page_header2_t &header);

// The paper command for a page of length x width points, or null when it is not a listed size.
const char *paperSizeCommand(int length, int width, bool portrait);

// Arms the cancel handler and writes the page set-up; allocates the page's buffers.
void startRasterPage(RasterRun &run, RasterPage &page, const cups_page_header2_t &header);

// Where the next row is read to, and how many bytes it has.
uint8_t *rowInput(RasterPage &page);

// Converts and sends row y, already read into rowInput(page).
void convertRow(RasterRun &run, RasterPage &page, unsigned y);

// Sends the monochrome row in rowBuffer, preceded by the pending blank-row skip.
void sendRasterRow(RasterRun &run, RasterPage &page);

// One raster transfer "ESC*b<count><letter>" with data compressed by the page's method; plane
// (0 or 1) picks the seed row of method 3.
void writeRasterTransfer(FdWriter &out, RasterPage &page, const uint8_t *data, size_t size, char letter,
                         int plane);

// How a page's rows ended.
enum class RowsEnd { Complete, ShortRead, Cancelled };

// The row loop: reads every row with readRow (false for a short read), converts and sends it,
// and reports progress every 128 rows.
RowsEnd sendPageRows(RasterRun &run, RasterPage &page, const std::function<bool(uint8_t *, unsigned)> &readRow);

// Ends raster graphics and the page (form feed, or the other side of a duplex sheet), flushes,
// stops handling SIGTERM and frees the page's buffers.
void endRasterPage(RasterRun &run, RasterPage &page);

// The job was cancelled during a page: the page is completed and the printer reset.
void cancelRasterJob(RasterRun &run, RasterPage &page);

// SIGTERM during a page only sets a flag; the row loop and the raster reader look at it.
bool cancelRequested();
