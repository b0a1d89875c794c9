/*
 * Checks the policy decisions of both filters against tables of server replies, notice and
 * blocking flags, and job options. For PostScript, MarkedPpd builds a PPD from the policy fixture
 * and marks its defaults and then the job options. decidePolicy then both answers and rewrites the
 * JobSettings and the PPD marks in place, so each row checks the changed settings and marked
 * choices. For raster, decideRasterPolicy works on a parsed option set and may rewrite its Duplex
 * value. The enforce entry points are checked only for refusing when there is no reply, and the
 * last test checks the reason each refusal carries.
 */
#include "common/job_host.h"
#include "common/policy_enforce.h"
#include "rasterfilter/policy_enforce_raster.h"
#include "psfilter/policy_enforce_ps.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

namespace {

// The policy fixture PPD (ColorModel, Duplex, MediaType, three-level Ecop, Duplex forbidden with
// Letter and transparencies) plus extra lines, with the job options marked as tavfilter marks them.
struct MarkedPpd {
  // Declared first so it is destroyed last, after the PPD handle opened from a file inside it.
  ScratchDir dir;
  PpdHandle ppd;
  CupsOptions options;
  explicit MarkedPpd(const std::string &jobOptions, const std::string &extraLines = "", bool twoLevelEcop = false) {
    std::string text = readFile(fixture("tavolen-policy.ppd")) + extraLines;
    // Cuts from the Level3 choice up to the option's close, so toner saving keeps only Off and On.
    if (twoLevelEcop) text.erase(text.find("*Ecop Level3"), text.find("*CloseUI: *Ecop") - text.find("*Ecop Level3"));
    ppd.reset(ppdOpenFile(dir.write("q.ppd", text).c_str()));
    options.parse(jobOptions.c_str());
    // Defaults are marked first so that the job's options, marked next, replace them. A choice the
    // job does not name keeps the PPD default, such as the expected "None" and "Off".
    ppdMarkDefaults(ppd.get());
    cupsMarkOptions(ppd.get(), options.count, options.options);
  }
  // Returns an empty string when the keyword has no marked choice.
  std::string marked(const char *keyword) const {
    ppd_choice_t *c = ppdFindMarkedChoice(ppd.get(), keyword);
    return c ? c->choice : "";
  }
};

// Policy switched on for a fixed job user; only the notice and blocking flags vary.
PolicySettings settings(bool notice, bool blocking) {
  PolicySettings p;
  p.enabled = true;
  p.notice = notice;
  p.blocking = blocking;
  p.jobUser = "erin";
  return p;
}

// One PostScript row: print and message are the expected decision, and the later fields are the
// expected settings and PPD marks after decidePolicy has changed them.
struct PsCase {
  const char *name;
  PolicyReply reply;
  std::string options;
  bool notice, blocking;
  bool print;
  std::optional<std::string> message;
  ColorMode colorMode;
  Duplex duplex;
  bool ecoprintForced;
  std::string markedDuplex, markedEcop;
};

// The rows show three ways a broken restriction is handled. With notice on, the job is refused and
// the message gets one line per restriction, each after a newline. With only blocking on, it is
// refused without a message. With neither, the job is changed to comply (monochrome, long-edge
// duplex, Level3 toner saving) and printed. Credit, quota and printer refusals ignore both flags
// and replace the restriction lines with one word.
TEST(PolicyEnforce, PostScriptDecisionTable) {
  const PolicyReply colour{.colorRestricted = true};
  const PolicyReply duplex{.duplexEnforced = true};
  const PolicyReply eco{.ecoPrintEnforced = true};
  const std::string cmyk = "ColorModel=CMYK";
  // A met restriction prints unchanged. A duplex rule the PPD forbids for the marked paper or
  // media also prints unchanged. The colour page limit is judged after the monochrome switch, so
  // the switched job prints.
  const std::vector<PsCase> cases = {
      {"nothing restricted", {}, cmyk, true, true, true, {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"colour, notice", colour, cmyk, true, false, false, "\nColor Mode", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"colour, blocking", colour, cmyk, false, true, false, {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"colour, adjust", colour, cmyk, false, false, true, {}, ColorMode::Mono, Duplex::OneSided, false, "None", "Off"},
      {"mono job, notice", colour, "ColorModel=Gray", true, true, true, {}, ColorMode::Mono, Duplex::OneSided, false, "None", "Off"},
      {"simplex, notice", duplex, cmyk, true, true, false, "\nDuplex", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"simplex, blocking", duplex, cmyk, false, true, false, {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"simplex, adjust", duplex, cmyk, false, false, true, {}, ColorMode::Color, Duplex::LongEdge, false, "DuplexNoTumble", "Off"},
      {"short-edge job stays", duplex, "Duplex=DuplexTumble", false, false, true, {}, ColorMode::Color, Duplex::ShortEdge, false, "DuplexTumble", "Off"},
      {"duplex forbidden on Letter", duplex, "PageSize=Letter", true, true, true, {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"duplex forbidden on film", duplex, "MediaType=Transparency", true, true, true, {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"eco off, notice", eco, cmyk, true, false, false, "\nEcoprint", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"eco off, blocking", eco, cmyk, false, true, false, {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"eco off, adjust", eco, cmyk, false, false, true, {}, ColorMode::Color, Duplex::OneSided, true, "None", "Level3"},
      {"eco on, notice", eco, "Ecop=On", true, false, true, {}, ColorMode::Color, Duplex::OneSided, true, "None", "Level3"},
      {"all three, notice", {.colorRestricted = true, .ecoPrintEnforced = true, .duplexEnforced = true}, cmyk, true,
       false, false, "\nColor Mode\nDuplex\nEcoprint", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"credit used up (both missing)", {.creditAccounting = true, .creditMinimum = -1, .creditRemaining = -1}, cmyk,
       false, false, false, "Credit", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"credit left", {.creditAccounting = true, .creditMinimum = 1, .creditRemaining = 5}, cmyk, false, false, true,
       {}, ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"credit replaces lines", {.colorRestricted = true, .creditAccounting = true}, cmyk, true, false, false,
       "Credit", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"quota blocks printing", {.quotaAccounting = true, .totalPagesLimit = 1}, "ColorModel=Gray", false, false,
       false, "Quota", ColorMode::Mono, Duplex::OneSided, false, "None", "Off"},
      {"colour quota, colour job", {.quotaAccounting = true, .colorPagesLimit = 2}, cmyk, false, false, false, "Quota",
       ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"colour quota, mono job", {.quotaAccounting = true, .totalPagesLimit = 2}, "ColorModel=Gray", false, false,
       true, {}, ColorMode::Mono, Duplex::OneSided, false, "None", "Off"},
      {"colour quota after monochrome switch", {.colorRestricted = true, .quotaAccounting = true, .colorPagesLimit = 2},
       cmyk, false, false, true, {}, ColorMode::Mono, Duplex::OneSided, false, "None", "Off"},
      {"print restricted", {.printRestricted = true}, cmyk, false, false, false, "Printer", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
      {"printer wins over quota", {.printRestricted = true, .quotaAccounting = true, .totalPagesLimit = 1}, cmyk, true,
       true, false, "Printer", ColorMode::Color, Duplex::OneSided, false, "None", "Off"},
  };
  for (const auto &c : cases) {
    MarkedPpd ppd(c.options);
    JobSettings s;
    // Rows that do not name ColorModel take the PPD default. Duplex is short-edge only for the row
    // whose whole option string asks for it.
    s.colorMode = ppd.marked("ColorModel") == "CMYK" ? ColorMode::Color : ColorMode::Mono;
    s.duplex = c.options == "Duplex=DuplexTumble" ? Duplex::ShortEdge : Duplex::OneSided;
    // decidePolicy changes s and the PPD marks in place, which is why both are read back after the
    // call.
    PolicyDecision d = decidePolicy(s, c.reply, settings(c.notice, c.blocking), ppd.ppd.get());
    EXPECT_EQ(d.print, c.print) << c.name;
    EXPECT_EQ(d.message, c.message) << c.name;
    EXPECT_EQ(s.colorMode, c.colorMode) << c.name;
    EXPECT_EQ(s.duplex, c.duplex) << c.name;
    EXPECT_EQ(s.ecoprintForced, c.ecoprintForced) << c.name;
    EXPECT_EQ(ppd.marked("Duplex"), c.markedDuplex) << c.name;
    EXPECT_EQ(ppd.marked("Ecop"), c.markedEcop) << c.name;
    // No row here meets a PPD constraint, so neither conflict flag may be set.
    EXPECT_FALSE(s.duplexConflict || s.ecoprintConflict) << c.name;
  }
}

// With stapling marked, both forced changes clash with a constraint. The job still prints, the two
// flags record the clashes, and toner saving becomes On because Level3 was cut.
TEST(PolicyEnforce, MarkingConflictsAndTwoLevelTonerSaving) {
  // Duplex and toner saving conflict with stapling here; toner saving has only Off and On.
  std::string extra = "*UIConstraints: *Duplex *Stpl Front\n*UIConstraints: *Ecop *Stpl Front\n";
  MarkedPpd ppd("Stpl=Front", extra, true);
  JobSettings s;
  PolicyReply reply{.ecoPrintEnforced = true, .duplexEnforced = true};
  PolicyDecision d = decidePolicy(s, reply, settings(false, false), ppd.ppd.get());
  EXPECT_TRUE(d.print);
  EXPECT_TRUE(s.duplexConflict);
  EXPECT_TRUE(s.ecoprintConflict);
  EXPECT_EQ(ppd.marked("Ecop"), "On");
}

// A null PPD offers no option to act on, so every restriction is passed over and the colour mode
// stays. A missing reply, by contrast, makes enforcePolicy refuse.
TEST(PolicyEnforce, MissingPpdOptionsSwitchTheirRulesOff) {
  JobSettings s;
  s.colorMode = ColorMode::Color;
  PolicyReply reply{.colorRestricted = true, .ecoPrintEnforced = true, .duplexEnforced = true};
  PolicyDecision d = decidePolicy(s, reply, settings(true, true), nullptr);
  EXPECT_TRUE(d.print);
  EXPECT_EQ(d.message, std::nullopt);
  EXPECT_EQ(s.colorMode, ColorMode::Color);
  EXPECT_FALSE(enforcePolicy(s, std::nullopt, settings(true, true), nullptr, cupsProgramHost()));  // no reply: refused
}

// True only when the marked page size or media type is constrained against Duplex; the PPD's
// defaults alone, or no PPD, give false.
TEST(PolicyEnforce, DuplexConstraintNeedsTheMarkedChoice) {
  EXPECT_FALSE(duplexConstrained(MarkedPpd("").ppd.get()));
  EXPECT_TRUE(duplexConstrained(MarkedPpd("PageSize=Letter").ppd.get()));
  EXPECT_TRUE(duplexConstrained(MarkedPpd("MediaType=Transparency").ppd.get()));
  EXPECT_FALSE(duplexConstrained(nullptr));
  // Only the "Duplex" side counts: a constraint between page size and media type is no reason.
  EXPECT_FALSE(duplexConstrained(MarkedPpd("", "*UIConstraints: *PageSize A4 *MediaType Plain\n").ppd.get()));
}

// duplexAfter is the Duplex value left in the option set, empty when the option is absent.
struct RasterCase {
  const char *name;
  PolicyReply reply;
  std::string options;
  bool notice, blocking;
  bool print;
  std::optional<std::string> message;
  std::string duplexAfter;
};

// A colour job is refused with its message line whatever the flags, and toner saving is not
// checked. Duplex follows the PostScript pattern: adjusting rewrites None to DuplexNoTumble, and a
// job without Duplex is neither refused nor given one.
TEST(PolicyEnforce, RasterDecisionTable) {
  const PolicyReply colour{.colorRestricted = true};
  const PolicyReply duplex{.duplexEnforced = true};
  const std::vector<RasterCase> cases = {
      {"nothing restricted", {}, "ColorModel=RGB Duplex=None", true, true, true, {}, "None"},
      {"colour, notice", colour, "ColorModel=RGB", true, false, false, "\nColor Mode", ""},
      {"colour, blocking", colour, "ColorModel=RGB", false, true, false, "\nColor Mode", ""},
      {"colour, neither", colour, "ColorModel=RGB", false, false, false, "\nColor Mode", ""},
      {"grey job", colour, "ColorModel=Gray", true, true, true, {}, ""},
      {"simplex, notice", duplex, "Duplex=None", true, true, false, "\nDuplex", "None"},
      {"simplex, blocking", duplex, "Duplex=None", false, true, false, {}, "None"},
      {"simplex, adjust", duplex, "Duplex=None", false, false, true, {}, "DuplexNoTumble"},
      {"short edge stays", duplex, "Duplex=DuplexTumble", false, false, true, {}, "DuplexTumble"},
      {"no duplex option", duplex, "ColorModel=Gray", true, true, true, {}, ""},
      {"toner saving is not checked", {.ecoPrintEnforced = true}, "TCEcoprint=OFF", true, true, true, {}, ""},
      {"colour and simplex", {.colorRestricted = true, .duplexEnforced = true}, "ColorModel=RGB Duplex=None", true,
       false, false, "\nColor Mode\nDuplex", "None"},
      {"credit", {.creditAccounting = true, .creditMinimum = 3, .creditRemaining = 3}, "", false, false, false,
       "Credit", ""},
      {"colour quota", {.quotaAccounting = true, .totalPagesLimit = 2}, "ColorModel=RGB", false, false, false, "Quota",
       ""},
      {"colour quota, grey job", {.quotaAccounting = true, .colorPagesLimit = 2}, "ColorModel=Gray", false, false,
       true, {}, ""},
      {"printer over quota", {.printRestricted = true, .quotaAccounting = true, .colorPagesLimit = 1}, "", false,
       false, false, "Printer", ""},
  };
  for (const auto &c : cases) {
    CupsOptions options;
    options.parse(c.options.c_str());
    PolicyDecision d = decideRasterPolicy(options, c.reply, settings(c.notice, c.blocking));
    EXPECT_EQ(d.print, c.print) << c.name;
    EXPECT_EQ(d.message, c.message) << c.name;
    EXPECT_EQ(std::string(options.get("Duplex") ? options.get("Duplex") : ""), c.duplexAfter) << c.name;
  }
  // With no server reply the raster filter refuses as well.
  CupsOptions options;
  EXPECT_FALSE(enforceRasterPolicy(options, std::nullopt, settings(true, true), cupsProgramHost()));
}

}  // namespace

namespace {

// What the scheduler is told for a refusal: every broken restriction, silent or not, in people's
// words; an accounting outcome replaces them, as it replaces the user's message.
TEST(PolicyEnforce, RefusalsCarryTheirReasonForTheScheduler) {
  struct Case {
    const char *name;
    PolicyReply reply;
    std::string options;
    bool notice, blocking;
    std::string reason;
  };
  // A silent refusal still names its reason. Two reasons are joined with "; ", colour first, and a
  // credit outcome replaces the colour reason.
  const std::vector<Case> cases = {
      {"prints", {.duplexEnforced = true}, "Duplex=None", false, false, ""},
      {"silent", {.duplexEnforced = true}, "Duplex=None", false, true, "one-sided printing is not allowed"},
      {"two restrictions", {.colorRestricted = true, .duplexEnforced = true}, "ColorModel=RGB Duplex=None", true, false,
       "colour printing is not allowed; one-sided printing is not allowed"},
      {"credit", {.colorRestricted = true, .creditAccounting = true, .creditMinimum = 3, .creditRemaining = 3},
       "ColorModel=RGB", true, false, "the print credit is used up"},
      {"quota", {.quotaAccounting = true, .totalPagesLimit = 1}, "", false, false, "the page quota is used up"},
      {"printer", {.printRestricted = true}, "", false, false, "printing on this printer is not allowed"},
  };
  for (const auto &c : cases) {
    CupsOptions options;
    options.parse(c.options.c_str());
    PolicyDecision d = decideRasterPolicy(options, c.reply, settings(c.notice, c.blocking));
    // A job prints exactly when it has no refusal reason.
    EXPECT_EQ(d.print, c.reason.empty()) << c.name;
    EXPECT_EQ(d.refusalReason, c.reason) << c.name;
  }
  // The PostScript filter's silent colour refusal and its toner-saving rule.
  MarkedPpd ppd("ColorModel=CMYK");
  JobSettings s;
  s.colorMode = ColorMode::Color;
  // Blocking silently, PostScript refuses colour rather than switching it, and the toner saving
  // rule adds its reason after the colour one.
  PolicyDecision d = decidePolicy(s, {.colorRestricted = true, .ecoPrintEnforced = true}, settings(false, true),
                                  ppd.ppd.get());
  EXPECT_FALSE(d.print);
  EXPECT_EQ(d.refusalReason, "colour printing is not allowed; printing without toner saving is not allowed");
}

}  // namespace
