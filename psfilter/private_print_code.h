// The private-print access code of a tavfilter job: taken from the option file before anything
// is written, and a job the printer would hold without a usable code is refused.
#pragma once

#include "common/job_host.h"
#include "common/option_file.h"
#include "psfilter/filter_job_state.h"

#include <optional>
#include <string>

// The user's private-print access code: the option file's "AccessCode" decrypted, when the user
// (file.user) is known to the system and the value gives a non-empty text.
std::optional<std::string> storedAccessCode(const OptionFile &file, const JobHost &host);

// Before anything is written: refuses the job (FatalError) when it asks for private print and
// there is no usable access code, since the printer would hold it under a code anyone can know;
// otherwise keeps the code in job.accessCode for the setup's collate rule. A mailbox whose stored
// password cannot be decrypted refuses the job too.
void takePrivatePrintCode(FilterJobState &job);
