/*
 * Applies a policy reply to a PostScript job from the PPD's marked choices. A colour, duplex or
 * toner-saving restriction that the policy lets the job adapt to changes JobSettings, and the
 * duplex and toner-saving ones re-mark the PPD, flagging any conflict the mark raises. Accounting
 * runs after these changes.
 */
#include "psfilter/policy_enforce_ps.h"

#include <string_view>

namespace {

// The marked choice of a PPD option, or none when the PPD lacks the option; a marked choice
// that is missing reads as "".
std::optional<std::string_view> markedChoice(ppd_file_t *ppd, const char *keyword) {
  // A choice that exists but is unmarked reads as "", so comparisons such as == "CMYK" simply
  // fail.
  if (!ppd || !ppdFindOption(ppd, keyword)) return std::nullopt;
  ppd_choice_t *choice = ppdFindMarkedChoice(ppd, keyword);
  return std::string_view(choice ? choice->choice : "");
}

}  // namespace

PolicyDecision decidePolicy(JobSettings &settings, const PolicyReply &reply, const PolicySettings &policy,
                            ppd_file_t *ppd) {
  PolicyVerdict verdict;

  if (reply.colorRestricted) {
    if (auto colour = markedChoice(ppd, "ColorModel")) {
      if (restrictionAdjusts(verdict, policy, *colour == "CMYK", "\nColor Mode")) settings.colorMode = ColorMode::Mono;
    }
  }

  if (reply.duplexEnforced && !duplexConstrained(ppd)) {
    if (auto duplex = markedChoice(ppd, "Duplex")) {
      if (restrictionAdjusts(verdict, policy, *duplex == "None", "\nDuplex")) {
        if (settings.duplex == Duplex::OneSided) {
          settings.duplex = Duplex::LongEdge;
          // A positive result from ppdMarkOption counts conflicts; the job stays long-edge but
          // records the conflict.
          if (ppdMarkOption(ppd, "Duplex", "DuplexNoTumble") > 0) settings.duplexConflict = true;
        }
      }
    }
  }

  if (reply.ecoPrintEnforced) {
    if (auto eco = markedChoice(ppd, "Ecop")) {
      if (restrictionAdjusts(verdict, policy, *eco == "Off", "\nEcoprint")) {
        settings.ecoprintForced = true;
        // More than two Ecop choices means the PPD offers levels, so Level3 is marked; otherwise
        // On.
        const char *level = ppdFindOption(ppd, "Ecop")->num_choices > 2 ? "Level3" : "On";
        if (ppdMarkOption(ppd, "Ecop", level) > 0) settings.ecoprintConflict = true;
      }
    }
  }

  // The colour quota looks at the job as the colour rule left it.
  applyAccounting(verdict, reply, settings.colorMode == ColorMode::Color);
  return concludeVerdict(verdict);
}

bool enforcePolicy(JobSettings &settings, const std::optional<PolicyReply> &reply, const PolicySettings &policy,
                   ppd_file_t *ppd, const JobHost &host) {
  if (!reply) return false;
  return carryOut(decidePolicy(settings, *reply, policy, ppd), policy, host);
}
