// The printer status comments of a job with policy checking: the paper size and copies before
// each of the job's own page trailers, the colour, duplex and finishing block before its page
// count in the trailer. Written on both ways the rest of the document goes out: the plain copy
// and the page engine (covers, inserted and interleaved sheets).
#pragma once

#include "psfilter/filter_job_state.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct StatusComments {
  std::string beforePageTrailer;  // before each of the job's own "%%PageTrailer" lines
  std::string beforePages;        // before its own "%%Pages:" lines
};

StatusComments buildStatusComments(const FilterJobState &job);

// Where the lines of a document cut into chunks start, carried from one chunk to the next.
struct StatusLines {
  bool lineStart = true;  // the next chunk starts a line (unless with the LF of a CR LF)
  bool afterCR = false;   // the last chunk ended with CR
};

// Puts the comments into a chunk and its search view (as zero bytes there, never searched)
// before the job's own lines they go with: lines whose view starts with the keyword, judged
// with the next chunk's view (ahead) for a line that starts near the chunk's end. Returns
// where each text went in the chunk as it is now (position, length), in order.
std::vector<std::pair<size_t, size_t>> insertStatusComments(std::string &text, std::string &view,
                                                            std::string_view ahead, const StatusComments &comments,
                                                            StatusLines &lines);
