// The print-policy server's answer: a text wrapping a JSON document, turned into a PolicyReply.
#pragma once

#include "common/policy_records.h"

#include <optional>
#include <string>
#include <string_view>

// The JSON text strictly between the first ">" and the "</string>" after it; none when either
// is missing.
std::optional<std::string> extractReplyJson(std::string_view answer);

// The user's permissions and quotas; none when the answer carries no JSON document, the document
// does not parse or has no "Policies" object.
std::optional<PolicyReply> parsePolicyReply(std::string_view answer);
