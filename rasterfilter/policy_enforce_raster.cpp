/*
 * Decides a raster job against the policy reply. Colour can only be refused, while a simplex job
 * may be switched to long-edge duplex in jobOptions before the verdict is concluded.
 */
#include "rasterfilter/policy_enforce_raster.h"

PolicyDecision decideRasterPolicy(CupsOptions &jobOptions, const PolicyReply &reply, const PolicySettings &policy) {
  PolicyVerdict verdict;
  const bool colourJob = optionIs(jobOptions, "ColorModel", "RGB");
  // Raster pages arrive rendered: a colour job cannot be turned monochrome here.
  if (reply.colorRestricted && colourJob) tellRestriction(verdict, "\nColor Mode");
  if (reply.duplexEnforced && jobOptions.get("Duplex")) {
    const bool simplex = optionIs(jobOptions, "Duplex", "None");
    // The option is rewritten only when restrictionAdjusts agrees and the job was simplex.
    if (restrictionAdjusts(verdict, policy, simplex, "\nDuplex") && simplex)
      jobOptions.add("Duplex", "DuplexNoTumble");
  }
  applyAccounting(verdict, reply, colourJob);
  return concludeVerdict(verdict);
}

bool enforceRasterPolicy(CupsOptions &jobOptions, const std::optional<PolicyReply> &reply,
                         const PolicySettings &policy, const JobHost &host) {
  // Without a reply, the job is refused and carryOut is never called.
  if (!reply) return false;
  return carryOut(decideRasterPolicy(jobOptions, *reply, policy), policy, host);
}
