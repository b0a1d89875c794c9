// Cover and sheet media snippets: the media code of the cover, inserted-sheet and interleaved-
// sheet features, taken out of the setup section and kept in JobSettings for the page engine.
#pragma once

#include "psfilter/filter_run.h"

#include <string>

// Where the setup stage stands with the two cover features.
struct CoverProgress {
  bool frontPending = false;
  bool backPending = false;
  bool coverSeen = false;  // a cover block was handled, or a line passed the cover test
};

// A single-page document gets one cover at most (front preferred) and one printed side.
void trimCoversForSinglePage(JobSettings &settings);

// Handles a "*CvrM" or "*BackCvrM" block starting at lineText; false when the line is not one
// to take (the setup stage then goes on examining it). On true, lineText holds the block's
// last line read, to be written unexamined.
bool takeCoverBlock(FilterRun &run, CoverProgress &covers);

// Handles a "*Tmed" or "*Pmed" block starting at lineText, filling snippet; leaves lineText on
// the block's last line read.
void takeSheetMedia(FilterRun &run, std::string &snippet);
