// The blank page the filter adds where a sheet side must stay empty.
#pragma once

#include "psfilter/job_settings.h"

#include <string>

// The line that ends a blank page: "ESPshowpage" when page borders are drawn, so the blank side
// gets its border like every other page, else "showpage".
inline std::string blankPage(const JobSettings &settings) {
  return settings.pageBorder ? "ESPshowpage\n" : "showpage\n";
}
