// The raster encoder: CUPS raster pages in, one PCL raster job out, through a byte sink.
//
// How to drive it (tavfilter_pcl's loop in raster_filter.cpp does exactly this):
//   RasterEncoder encoder;
//   beginRasterJob(encoder, readRasterJobOptions(sources), sink, log);
//   for each page:
//     if (auto problem = startRasterPage(encoder, header)) -> the page cannot be converted;
//                                          nothing was written: report it and end the job
//     for each of the header's cupsHeight rows: writeRasterRow(encoder, row)
//       (rows as CUPS raster delivers them, cupsBytesPerLine bytes; a row may be read straight
//        into rasterRowBuffer(encoder) to save a copy)
//     endRasterPage(encoder)               -> false once the sink has failed
//   endRasterJob(encoder)                  -> the trailer; false once the sink has failed
// A job cancelled during a page: cancelRasterPage(encoder) completes the page and resets the
// printer; the job then ends without a trailer.
// The job header goes out with the first page. Each encoder is one job's state alone (no
// globals), so several jobs may be encoded at once on different threads. Signals, progress
// and page accounting are the caller's.
#pragma once

#include "rasterfilter/halftone.h"
#include "rasterfilter/pcl_output.h"
#include "rasterfilter/raster_job.h"
#include "rasterfilter/raster_job_options.h"
#include "rasterfilter/row_stages.h"

#include <cups/raster.h>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The page being encoded, from its start to its end.
struct RasterPage {
  bool open = false;
  cups_page_header2_t header{};
  unsigned rowNumber = 0;      // rows written so far
  bool splitPlanes = false;    // 2 bits per colour or more: two bit planes per row
  int blankRows = 0;           // blank monochrome rows not yet sent
  size_t planeBytes = 0;       // (cupsWidth + 7) / 8
  std::vector<uint8_t> rowBuffer;      // the row as read, or packed from the 8-bit row
  std::vector<uint8_t> contoneBuffer;  // the 8-bit row
  std::vector<uint8_t> planeBuffer;    // two bit planes of a split row
  RowCompression compression;
  ErrorRows errors;
};

struct RasterEncoder {
  RasterJobOptions options;
  RasterJob job;
  HalftoneState halftone;  // tone table and the random sequence drawn across all pages
  RasterPage page;
  PclOutput out;
  RasterLog log;           // may be empty
};

// Starts a job: nothing is written until the first page.
void beginRasterJob(RasterEncoder &encoder, RasterJobOptions options, ByteSink sink, RasterLog log = {});

// Starts a page (the job header first when it is the job's first): none when it started, else
// the "ERROR: ..." line saying why the header cannot be converted safely.
std::optional<std::string> startRasterPage(RasterEncoder &encoder, const cups_page_header2_t &header);

// Where the next row may be read to (cupsBytesPerLine bytes) to spare writeRasterRow a copy.
std::span<uint8_t> rasterRowBuffer(RasterEncoder &encoder);

// Converts and sends the page's next row; a shorter row is completed with zeros, rows beyond
// the page's height are ignored.
void writeRasterRow(RasterEncoder &encoder, std::span<const uint8_t> row);

// Ends the page and hands everything written so far to the sink; false once the sink failed.
bool endRasterPage(RasterEncoder &encoder);

// The job was cancelled during a page: the page is completed and the printer reset.
bool cancelRasterPage(RasterEncoder &encoder);

// The PJL trailer, handed to the sink; false once the sink has failed.
bool endRasterJob(RasterEncoder &encoder);
