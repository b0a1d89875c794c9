// SpoolCursor: where the output pass stands in the spool, and the printer-ready output it writes.
//
// The stages of the output pass hand one cursor on, in this order. `line` is always the last
// line read, and the spool reader stands right after it. A stage writes each line it reads
// unless the line belongs to the next stage, which then finds it read but not yet written:
//   runHeaderPass   reads from the spool's start; returns with "%%EndComments" written.
//   rewriteProlog   reads on; returns with "%%BeginSetup" read, not written.
//   rewriteSetup    writes that line first, then writes each line and examines the next; a rule
//                   that reads on (a feature rewrite, takeCoverBlock, takeSheetMedia) returns
//                   with its block's last line read, not written, for the loop to write as it
//                   stands. Returns with "%%EndSetup" written.
//   finishDocument  reads on: lines, or the raw bytes after `line` (the page engine and the
//                   plain copy).
// At the end of the spool `line` is empty and every stage returns at once.
#pragma once

#include "common/byte_stream.h"
#include "common/handles.h"
#include "common/job_host.h"

#include <string_view>

struct SpoolCursor {
  TempFile spoolFile;
  FileDescriptor spoolFd;  // written and reread through this descriptor; the name is only for removal
  LineReader spool;  // the spool, read again by the output pass
  FdWriter output;   // the printer-ready job
  const JobHost *host = nullptr;  // the job's host, asked at every line whether it was cancelled

  std::string_view line;  // the current line of the spool (a piece of at most 8191 bytes)

  SpoolCursor() = default;
  SpoolCursor(const SpoolCursor &) = delete;
  SpoolCursor &operator=(const SpoolCursor &) = delete;

  // Reads the next spool line into line; false (and line empty) at the end. Unwinds when the
  // job has been cancelled.
  bool next();
  // Writes the current line.
  void write() { output.write(line); }
};
