/*
 * Turns print-policy settings and the server's reply into one decision and carries it out. Callers
 * pass a PolicyVerdict through restrictionAdjusts or tellRestriction for each restriction, then
 * applyAccounting, then concludeVerdict, and hand the PolicyDecision to carryOut. Restriction
 * lines and reasons accumulate, but an accounting word replaces both. duplexConstrained separately
 * asks the PPD whether duplex clashes with the marked paper choice.
 */
#include "common/policy_enforce.h"

#include "common/job_host.h"

#include "common/notifier.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <string_view>

namespace {

// The UIConstraints fields hold 41 bytes.
constexpr size_t kConstraintBytes = 41;

// Compares at most the 41 bytes a constraint field holds, so a comparison never runs past a
// field's end.
bool sameKeyword(const char *a, const char *b) { return std::strncmp(a, b, kConstraintBytes) == 0; }

// "Duplex" against the marked choice of option (PageSize or MediaType) in one direction.
bool constrainsDuplex(ppd_file_t *ppd, const char *duplexSide, const char *otherOption, const char *otherChoice) {
  // Only the option side must be Duplex; its choice is not passed in, so any Duplex choice
  // constrained against the marked paper matches.
  if (!sameKeyword(duplexSide, "Duplex")) return false;
  for (const char *keyword : {"PageSize", "MediaType"}) {
    if (!sameKeyword(otherOption, keyword)) continue;
    // Matches only when the constrained choice is the one currently marked; an option with no
    // marked choice gives null and no match.
    ppd_choice_t *marked = ppdFindMarkedChoice(ppd, keyword);
    if (marked && sameKeyword(otherChoice, marked->choice)) return true;
  }
  return false;
}

// The words the scheduler shows for each restriction line and accounting word of the message.
std::string_view refusalText(std::string_view what) {
  // Restriction keys keep the leading newline that tellRestriction's lines carry, so they match
  // them exactly.
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"\nColor Mode", "colour printing is not allowed"},
      {"\nDuplex", "one-sided printing is not allowed"},
      {"\nEcoprint", "printing without toner saving is not allowed"},
      {"Credit", "the print credit is used up"},
      {"Quota", "the page quota is used up"},
      {"Printer", "printing on this printer is not allowed"},
  };
  for (const auto &[key, text] : kTexts)
    if (key == what) return text;
  // Any other text, such as a restriction line not in the table, goes into the reason as it
  // stands.
  return what;
}

void addRefusalReason(PolicyVerdict &verdict, std::string_view what) {
  // Reasons from several restrictions are joined, e.g. "colour printing is not allowed; one-sided
  // printing is not allowed".
  if (!verdict.refusalReason.empty()) verdict.refusalReason += "; ";
  verdict.refusalReason += refusalText(what);
}

}  // namespace

void tellRestriction(PolicyVerdict &verdict, const char *line) {
  verdict.messageText += line;
  verdict.messagePending = true;
  addRefusalReason(verdict, line);
}

bool restrictionAdjusts(PolicyVerdict &verdict, const PolicySettings &policy, bool jobBreaksIt,
                        const char *line) {
  // Notice is checked before blocking: with both on, the job is refused with a message rather than
  // silently.
  if (jobBreaksIt && policy.notice) {
    tellRestriction(verdict, line);
    return false;
  }
  if (jobBreaksIt && policy.blocking) {
    verdict.silentRefusal = true;
    addRefusalReason(verdict, line);
    return false;
  }
  // Also true when the job keeps the rule, or breaks it with neither switch on.
  return true;
}

void applyAccounting(PolicyVerdict &verdict, const PolicyReply &reply, bool colourJob) {
  // Each check assigns rather than appends, dropping restriction lines and earlier words; a
  // minimum of 5 against 5 remaining already refuses.
  if (reply.creditAccounting && reply.creditMinimum >= reply.creditRemaining) {
    verdict.messageText = "Credit";
    verdict.messagePending = true;
    verdict.refusalReason = refusalText("Credit");
  }
  // Limit 1 refuses any job, limit 2 only a colour job: colorPagesLimit 2 with colourJob false
  // passes.
  if (reply.quotaAccounting &&
      (reply.totalPagesLimit == 1 || reply.colorPagesLimit == 1 ||
       ((reply.totalPagesLimit == 2 || reply.colorPagesLimit == 2) && colourJob))) {
    verdict.messageText = "Quota";
    verdict.messagePending = true;
    verdict.refusalReason = refusalText("Quota");
  }
  if (reply.printRestricted) {
    verdict.messageText = "Printer";
    verdict.messagePending = true;
    verdict.refusalReason = refusalText("Printer");
  }
}

PolicyDecision concludeVerdict(const PolicyVerdict &verdict) {
  // A pending message takes precedence, so a job both told and blocked still gets its message.
  if (verdict.messagePending) return {false, verdict.messageText, verdict.refusalReason};
  if (verdict.silentRefusal) return {false, std::nullopt, verdict.refusalReason};
  return {true, std::nullopt, {}};
}

bool carryOut(const PolicyDecision &decision, const PolicySettings &policy, const JobHost &host) {
  // Told first: the scheduler shows the first error of a job, and the notification below ends
  // the filter when the desktop message service cannot be reached.
  if (!decision.print)
    logLine(host, LogLevel::Error, "The print policy refuses this job: %s",
                 decision.refusalReason.empty() ? "no reason given" : decision.refusalReason.c_str());
  if (decision.message) notifyUser(*decision.message, policy, host);
  return decision.print;
}

bool duplexConstrained(ppd_file_t *ppd) {
  // Without a PPD there are no constraints to break.
  if (!ppd) return false;
  for (int i = 0; i < ppd->num_consts; ++i) {
    const ppd_const_t &c = ppd->consts[i];
    // Both orders are tried because a UIConstraints line may name Duplex first or second.
    if (constrainsDuplex(ppd, c.option1, c.option2, c.choice2) ||
        constrainsDuplex(ppd, c.option2, c.option1, c.choice1))
      return true;
  }
  return false;
}
