// FilterRun: the state of one tavfilter run, owned by the entry and handed to every stage.
#pragma once

#include "common/byte_stream.h"
#include "common/handles.h"
#include "common/job_cancel.h"
#include "common/policy_records.h"
#include "psfilter/job_settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FilterRun {
  // The job's arguments in CUPS's order (the queue first); argv points into args, or into the
  // caller's vector when a test sets it directly.
  std::vector<std::string> args;
  std::vector<char *> argPointers;
  int argc = 0;
  char **argv = nullptr;

  JobSettings settings;
  PpdHandle ppd;
  CupsOptions jobOptions;   // argument 5 plus the document's own feature requests
  CupsOptions markOptions;  // argument 5 alone, to mark the PPD

  TempFile spoolFile;
  int spoolFd = -1;  // written and reread through this descriptor; the name is only for removal
  LineReader spool;  // the spool, read again by the output pass
  FdWriter output;  // the printer-ready job

  std::string_view lineText;  // the current line of the spool (a piece of at most 8191 bytes)

  // The user's private-print access code, decrypted once before any output.
  std::optional<std::string> accessCode;

  PolicySettings policy;
  std::optional<PolicyReply> reply;

  int docPageCount = 0;
  int docFirstPageLabel = 0;
  // What the printer will print, for the scheduler's page count: the document's page comments
  // and the copy count its setup asks of the printer.
  int docPages = 0;
  int docCopies = 1;

  // Header-pass state that the prolog stage reads.
  bool creatorSeen = false;

  // The monochrome brightness and contrast text, prepared with the job header.
  std::string pageSetupText;

  FilterRun() = default;
  FilterRun(const FilterRun &) = delete;
  FilterRun &operator=(const FilterRun &) = delete;
  ~FilterRun();

  // Reads the next spool line into lineText; false (and lineText empty) at the end. Unwinds
  // when the job has been cancelled.
  bool nextLine() {
    stopIfCancelled();
    lineText = spool.next();
    return !lineText.empty();
  }
  void writeLine() { output.write(lineText); }
};
