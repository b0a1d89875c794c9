// Cover and sheet media snippets: the media code of the cover, inserted-sheet and interleaved-
// sheet features, taken out of the setup section and kept in JobSettings for the page engine.
#pragma once

#include "psfilter/cover_bits.h"
#include "psfilter/job_settings.h"
#include "psfilter/spool_cursor.h"

#include <string>

// Where the setup stage stands with the two cover features.
struct CoverProgress {
  bool frontPending = false;
  bool backPending = false;
  bool coverSeen = false;  // a cover block was handled, or a line passed the cover test
};

// Makes the cover bits ask for one set of sheets: a cover that carries document pages is not
// blank, and bits outside the six cover bits ask for nothing.
void settleCoverBits(JobSettings &settings);
// Whether the settled bits ask for a blank front cover.
bool blankFrontCover(int covermodeCode);
// Gives the covers that no block of the document selected media for the blank pages their
// sheets need, so the sides come out right on the body media.
void completeCoverSnippets(JobSettings &settings);
// The blank pages a cover sheet needs around what it prints, added after its media selection
// to the front and/or back cover snippet.
void addCoverBlankPages(JobSettings &settings, bool front, bool back);

// A single-page document gets one cover at most (front preferred) and one printed side.
void trimCoversForSinglePage(JobSettings &settings);

// Handles a "*CvrM" or "*BackCvrM" block starting at the cursor's line, moving its media code
// into the cover snippets of settings; false when the line is not one to take (the setup stage
// then goes on examining it). On true, the cursor is on the block's last line read, not written.
bool takeCoverBlock(SpoolCursor &cursor, JobSettings &settings, CoverProgress &covers);

// Handles a "*Tmed" or "*Pmed" block starting at the cursor's line, filling snippet (which ends
// with pageSetupText); leaves the cursor on the block's last line read, not written.
void takeSheetMedia(SpoolCursor &cursor, const std::string &pageSetupText, std::string &snippet);
