// The setup stage of the rewriting pass: copies the document's setup section and rewrites the
// feature blocks the job settings, the printer option file and the print policy decide.
#pragma once

#include "psfilter/filter_run.h"

#include <optional>
#include <string>

// Starts with lineText on the "%%BeginSetup" line (not yet written); returns after the
// "%%EndSetup" line and what follows it from this stage have been written, or at the end of
// the spool.
void rewriteSetup(FilterRun &run);

// The user's private-print access code: the option file's "AccessCode" decrypted, when the user
// (file.user) is known to the system and the value gives a non-empty text.
std::optional<std::string> storedAccessCode(const OptionFile &file);

// Before anything is written: refuses the job (FatalError) when it asks for private print and
// there is no usable access code, since the printer would hold it under a code anyone can know;
// otherwise keeps the code in run.accessCode for the collate rule.
void settlePrivatePrint(FilterRun &run);
