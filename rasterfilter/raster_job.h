// The job-wide state of one tavfilter_pcl run, shared by the entry, the job header and the page
// encoder. One instance per process, living until the process ends.
#pragma once

#include "common/byte_stream.h"
#include "common/handles.h"
#include "common/policy_records.h"
#include "rasterfilter/halftone.h"

#include <optional>
#include <string>

struct RasterJob {
  int pageNumber = 0;             // pages whose header has been read so far
  bool sfpDevice = false;         // "*SFPFlag:" before the PPD's first "*cupsFilter:"
  bool monoDevice = false;        // likewise "*monoDevFlag:"
  bool rotateRequested = false;   // the option text holds " Rotate"
  bool duplexOn = false;          // the job header asked for duplex
  bool copiesByPjl = false;       // copies go in "@PJL SET QTY", so PCL asks for one
  int copies = 1;                 // copies the printer makes of every page (first page header)
  int colorPlanes = 1;            // 4 CMYK, 3 RGB or CMY, else 1 (first page)
  bool finishingRequested = false;
  bool bookletRequested = false;
  std::string pjlJobName;         // JOB line name, repeated in the EOJ line
};

// Everything one run owns: arguments, options, PPD, policy records, output and the state that
// lives across pages (the job record and the halftoner's tone table and random sequence).
struct RasterRun {
  int argc = 0;
  char **argv = nullptr;
  CupsOptions jobOptions;   // argument 5, completed with the PPD defaults
  PpdHandle ppd;            // the PPD named by $PPD, when it opens
  PolicySettings policy;    // filled by the policy check; disabled by default
  std::optional<PolicyReply> reply;
  RasterJob job;
  // Private print as the option file asks for it, settled before any output.
  std::optional<std::string> collateMode;  // "TCCollate1" cut at ";" ("" when it has no piece)
  std::string accessCode;                  // the decrypted access code of a "Custom1" job
  HalftoneState halftone;
  FdWriter out{1};          // standard output, flushed at every page end
};
