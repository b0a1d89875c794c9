#include "common/policy_enforce.h"

#include "common/notifier.h"

#include <cstring>
#include <string_view>

namespace {

// The UIConstraints fields hold 41 bytes.
constexpr size_t kConstraintBytes = 41;

bool sameKeyword(const char *a, const char *b) { return std::strncmp(a, b, kConstraintBytes) == 0; }

// "Duplex" against the marked choice of option (PageSize or MediaType) in one direction.
bool constrainsDuplex(ppd_file_t *ppd, const char *duplexSide, const char *otherOption, const char *otherChoice) {
  if (!sameKeyword(duplexSide, "Duplex")) return false;
  for (const char *keyword : {"PageSize", "MediaType"}) {
    if (!sameKeyword(otherOption, keyword)) continue;
    ppd_choice_t *marked = ppdFindMarkedChoice(ppd, keyword);
    if (marked && sameKeyword(otherChoice, marked->choice)) return true;
  }
  return false;
}

bool optionIs(const CupsOptions &options, const char *name, std::string_view value) {
  const char *actual = options.get(name);
  return actual && value == actual;
}

}  // namespace

bool restrictionAdjusts(PolicyVerdict &verdict, const PolicySettings &policy, bool jobBreaksIt,
                        const char *line) {
  if (jobBreaksIt && policy.notice) {
    verdict.messageText += line;
    verdict.messagePending = true;
    return false;
  }
  if (jobBreaksIt && policy.blocking) {
    verdict.silentRefusal = true;
    return false;
  }
  return true;
}

void applyAccounting(PolicyVerdict &verdict, const PolicyReply &reply, bool colourJob) {
  if (reply.creditAccounting && reply.creditMinimum >= reply.creditRemaining) {
    verdict.messageText = "Credit";
    verdict.messagePending = true;
  }
  if (reply.quotaAccounting &&
      (reply.totalPagesLimit == 1 || reply.colorPagesLimit == 1 ||
       ((reply.totalPagesLimit == 2 || reply.colorPagesLimit == 2) && colourJob))) {
    verdict.messageText = "Quota";
    verdict.messagePending = true;
  }
  if (reply.printRestricted) {
    verdict.messageText = "Printer";
    verdict.messagePending = true;
  }
}

PolicyDecision concludeVerdict(const PolicyVerdict &verdict) {
  if (verdict.messagePending) return {false, verdict.messageText};
  return {!verdict.silentRefusal, std::nullopt};
}

bool carryOut(const PolicyDecision &decision, const PolicySettings &policy) {
  if (decision.message) notifyUser(*decision.message, policy);
  return decision.print;
}

bool duplexConstrained(ppd_file_t *ppd) {
  if (!ppd) return false;
  for (int i = 0; i < ppd->num_consts; ++i) {
    const ppd_const_t &c = ppd->consts[i];
    if (constrainsDuplex(ppd, c.option1, c.option2, c.choice2) ||
        constrainsDuplex(ppd, c.option2, c.option1, c.choice1))
      return true;
  }
  return false;
}

PolicyDecision decideRasterPolicy(CupsOptions &jobOptions, const PolicyReply &reply, const PolicySettings &policy) {
  PolicyVerdict verdict;
  const bool colourJob = optionIs(jobOptions, "ColorModel", "RGB");
  // Raster pages arrive rendered: a colour job cannot be turned monochrome here.
  if (reply.colorRestricted && colourJob) {
    verdict.messageText += "\nColor Mode";
    verdict.messagePending = true;
  }
  if (reply.duplexEnforced && jobOptions.get("Duplex")) {
    const bool simplex = optionIs(jobOptions, "Duplex", "None");
    if (restrictionAdjusts(verdict, policy, simplex, "\nDuplex") && simplex)
      jobOptions.add("Duplex", "DuplexNoTumble");
  }
  applyAccounting(verdict, reply, colourJob);
  return concludeVerdict(verdict);
}

bool enforceRasterPolicy(CupsOptions &jobOptions, const std::optional<PolicyReply> &reply,
                         const PolicySettings &policy) {
  if (!reply) return false;
  return carryOut(decideRasterPolicy(jobOptions, *reply, policy), policy);
}
