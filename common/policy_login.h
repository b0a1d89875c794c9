// The login to the print-policy server: one HTTPS POST per job, whose answer carries the
// user's permissions and quotas.
#pragma once

#include "common/policy_records.h"

#include <optional>
#include <string>
#include <string_view>

// Logs the user in and parses the answer. None when the exchange failed (the user is told
// "Connection USER") or the answer is unusable or over 64 KiB ("Login USER"). Throws FatalError
// when the answer cannot be held in memory or the user cannot be told, and unwinds (see
// job_host.h) when the job is cancelled while waiting for the server.
struct JobHost;

std::optional<PolicyReply> policyLogin(const PolicySettings &policy, const JobHost &host);

// "https://SERVER:PORT/ws/.../loginPost", cut to 1023 bytes.
std::string loginUrl(const PolicySettings &policy);

// "userID=NAME&userPWD=PASSWORD" with both values percent-encoded, cut to 1023 bytes (never
// inside an escape).
std::string loginBody(const PolicySettings &policy);
