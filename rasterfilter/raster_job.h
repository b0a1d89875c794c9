// The job-wide state of one raster job, set by the job header and read by every page after it.
#pragma once

#include <string>

struct RasterJob {
  int pageNumber = 0;             // pages started so far
  bool duplexOn = false;          // the job header asked for duplex
  bool copiesByPjl = false;       // copies go in "@PJL SET QTY", so PCL asks for one
  int copies = 1;                 // copies the printer makes of every page (first page header)
  int colorPlanes = 1;            // 4 CMYK, 3 RGB or CMY, else 1 (first page)
  bool finishingOpened = false;   // the job header opened a finishing job, closed at the end
  std::string pjlJobName;         // JOB line name, repeated in the EOJ line
};
