// FilterJobState: what one tavfilter job knows besides its place in the spool: its names, settings,
// PPD, options, print policy and what the first scan found in the document. Owned by the entry
// for the whole run; each stage takes it const where it only reads.
#pragma once

#include "common/handles.h"
#include "common/job_host.h"
#include "common/option_file.h"
#include "common/policy_records.h"
#include "psfilter/dsc_nesting.h"
#include "psfilter/job_arguments.h"
#include "psfilter/job_settings.h"

#include <optional>
#include <string>
#include <vector>

// What the first scan of the spool found in the document.
struct DocumentFacts {
  int pageCount = 0;  // "%%Pages:" of the setup-to-end stretch
  int firstPageLabel = 0;
  // What the printer will print, for the scheduler's page count: the document's page comments
  // and the copy count its setup asks of the printer.
  int pages = 0;
  int copies = 1;
  // Copy counts the document's own code asks for in its pages: from page `from` on, `copies`
  // (the scan's order; a page's later request wins).
  struct CopyChange {
    int from;
    int copies;
  };
  std::vector<CopyChange> copyChanges;
  int pagesInData = 0;  // page comments inside the document's own counted data ("%%BeginBinary:")
  int addedPages = 0;  // printed by the sheets the page engine adds (covers, inserts, interleaving)
  // The input ended the printer job after the document; the filter writes that end itself.
  bool closesJob = false;
  // The document's void claims of embedded documents and counted data, for every later pass.
  DscClaims claims;
};

struct FilterJobState {
  // Where status lines go, the cancel test, the option root, credential settings and temporary
  // directory: the caller's, or the program's environment by default.
  JobHost host = cupsProgramHost();
  JobArguments args;
  OptionFile optionFile;  // the job's user and queue

  JobSettings settings;
  PpdHandle ppd;
  CupsOptions jobOptions;   // argument 5 plus the document's own feature requests
  CupsOptions markOptions;  // argument 5 alone, to mark the PPD

  // The user's private-print access code, decrypted once before any output.
  std::optional<std::string> accessCode;

  PolicySettings policy;
  std::optional<PolicyReply> reply;

  DocumentFacts document;

  // Whether the header pass has copied the document's "%%Creator:" line.
  bool creatorSeen = false;

  // The monochrome brightness and contrast text, prepared with the job header.
  std::string pageSetupText;
};
