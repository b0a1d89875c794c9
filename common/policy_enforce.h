// The policy verdict: whether a job may print, how it is to be adjusted, and what the user is
// told: the parts both filters share (psfilter/policy_enforce_ps and
// rasterfilter/policy_enforce_raster make each filter's decision of them).
#pragma once

#include "common/handles.h"
#include "common/policy_records.h"

#include <optional>
#include <string>

// The working state of one decision.
struct PolicyVerdict {
  std::string messageText;  // restriction lines, or one accounting word
  bool messagePending = false;
  bool silentRefusal = false;
  std::string refusalReason;  // for the scheduler: why the job is refused, in words people read
};

// What a decision comes to: print or not, and the message (before the user name) to send.
struct PolicyDecision {
  bool print = true;
  std::optional<std::string> message;
  std::string refusalReason;  // set when the job is refused
};

// The job breaks a restriction it cannot be adjusted to: line goes into the message the user is
// told, and its words into the refusal reason.
void tellRestriction(PolicyVerdict &verdict, const char *line);

// One restriction rule. When the job breaks it and the user is to be told, line is added to the
// message; when it breaks it and blocking is on, the job is refused silently. True when neither
// applies: the caller then adjusts the job to the restriction.
bool restrictionAdjusts(PolicyVerdict &verdict, const PolicySettings &policy, bool jobBreaksIt,
                        const char *line);

// Credit, quota and the print restriction: each replaces the message with its word ("Printer"
// wins over "Quota", which wins over "Credit"). colourJob: the job prints in colour as it now
// stands.
void applyAccounting(PolicyVerdict &verdict, const PolicyReply &reply, bool colourJob);

PolicyDecision concludeVerdict(const PolicyVerdict &verdict);

// Reports a refused decision to the scheduler ("ERROR: " line, shown as the job's state
// message), sends the decision's message, if any, and answers whether the job prints.
struct JobHost;
bool carryOut(const PolicyDecision &decision, const PolicySettings &policy, const JobHost &host);

// The PPD forbids duplex with the marked "PageSize" or "MediaType" choice (UIConstraints, either
// order).
bool duplexConstrained(ppd_file_t *ppd);
