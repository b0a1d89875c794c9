// The setup stage of the rewriting pass: copies the document's setup section and rewrites the
// feature blocks the job settings, the printer option file and the print policy decide.
#pragma once

#include "common/option_file.h"
#include "psfilter/job_context.h"
#include "psfilter/spool_cursor.h"

#include <optional>
#include <string>

// From "%%BeginSetup" (read, not written) through "%%EndSetup" and what this stage writes after
// it (see SpoolCursor). Settles the cover bits and moves the media code of the cover and sheet
// features into the settings; reads the PPD, the policy's reply, the option file, the access
// code and the page set-up text.
void rewriteSetup(SpoolCursor &cursor, JobContext &job);

// The user's private-print access code: the option file's "AccessCode" decrypted, when the user
// (file.user) is known to the system and the value gives a non-empty text.
std::optional<std::string> storedAccessCode(const OptionFile &file, const JobHost &host);

// Before anything is written: refuses the job (FatalError) when it asks for private print and
// there is no usable access code, since the printer would hold it under a code anyone can know;
// otherwise keeps the code in job.accessCode for the collate rule.
void settlePrivatePrint(JobContext &job);
