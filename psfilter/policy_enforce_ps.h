// tavfilter's policy gate: decides on the PPD's marked choices and adjusts JobSettings (and the
// marks) where the policy lets the job print with other settings.
#pragma once

#include "common/policy_enforce.h"
#include "psfilter/job_settings.h"

#include <optional>

// The decision for a PPD with the job's options marked; may switch the job to monochrome,
// long-edge duplex or toner saving and mark "Duplex" or "Ecop" accordingly.
PolicyDecision decidePolicy(JobSettings &settings, const PolicyReply &reply, const PolicySettings &policy,
                            ppd_file_t *ppd);

// The gate: false refuses the job. Without a reply the job is refused without a further message
// (the login has told the user already).
bool enforcePolicy(JobSettings &settings, const std::optional<PolicyReply> &reply, const PolicySettings &policy,
                   ppd_file_t *ppd, const JobHost &host);
