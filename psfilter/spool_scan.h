// The spool pass: the whole input copied to a temporary file, and the first scan of the
// document's setup-to-end stretch for its feature requests, page count and first page label.
#pragma once

#include "psfilter/dsc_nesting.h"
#include "common/handles.h"
#include "psfilter/filter_job_state.h"
#include "psfilter/spool_cursor.h"

// Copies inputFd into a new spool file, scanning on the way (the document's feature requests go
// into jobOptions, its counts into document), and leaves the cursor reading the spool from its
// start through the same descriptor. Throws FatalError when the spool cannot be made or written,
// or when the job is cancelled meanwhile.
void spoolAndScan(int inputFd, SpoolCursor &cursor, CupsOptions &jobOptions, DocumentFacts &document);

// Scans the spool (fd, size bytes) again while the last scan left claims open: each pass voids
// those, until none is left (or a few passes have been made). Leaves the claims in document.
void rescanForVoidClaims(int fd, uint64_t size, const std::vector<uint64_t> &open, CupsOptions &jobOptions,
                         DocumentFacts &document);

// One line of the first scan; inSetup/done carry the scan's position between lines. Lines of
// embedded documents and counted data are not the job's and are passed over.
struct FirstScan {
  bool inSetup = false;
  bool setupEnded = false;
  bool done = false;
  // Within CUPS's "%RBIBeginNonPPDFeature: *NumCopies" block of the setup (to its end comment).
  bool inCopyFeature = false;
  DscNesting nesting;
  FirstScan() = default;
  explicit FirstScan(const DscClaims *claims) : nesting(claims, 0) {}
  void examine(std::string_view line, CupsOptions &jobOptions, DocumentFacts &document);

 private:
  // Copies the document's own code asks for: counted, since the printer makes them.
  void noteCopies(std::string_view line, DocumentFacts &document);
};
