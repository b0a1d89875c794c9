// tavfilter_pcl's policy gate: decides on the job options (completed with the PPD defaults) and
// switches a one-sided job to long-edge duplex where the policy lets it print so.
#pragma once

#include "common/policy_enforce.h"

#include <optional>

// The decision on the job options; may set "Duplex" to "DuplexNoTumble".
PolicyDecision decideRasterPolicy(CupsOptions &jobOptions, const PolicyReply &reply, const PolicySettings &policy);

// The gate: false refuses the job (no reply refuses it without a further message).
bool enforceRasterPolicy(CupsOptions &jobOptions, const std::optional<PolicyReply> &reply,
                         const PolicySettings &policy, const JobHost &host);
