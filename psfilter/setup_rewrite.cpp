#include "psfilter/setup_rewrite.h"

#include "common/credentials.h"
#include "common/escape.h"
#include "common/fatal.h"
#include "common/option_file.h"
#include "psfilter/media_snippets.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Feature rewrites still to be done; each is done once. The empty* ones are switched-off media
// features whose first block is emptied.
struct SetupState {
  bool emptyFrontCover = false, emptyBackCover = false, emptyInsertMedia = false, emptyInterleaveMedia = false;
  bool collate = false, accounting = false, mediaType = true, duplex = true;
  bool interleaveMedia = false, insertMedia = false;
  bool watermarkText = false;
  bool ecoprint = false, colorModel = false, glossMode = false;
  CoverProgress covers;
};

// The collate and accounting blocks are gathered whole before being replaced.
constexpr size_t kCollectBytes = 64 * 1024 - 1;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> optionFile(const FilterRun &run, const char *key) {
  return readOptionFileValue(run.argv, key);
}

SetupState startSetup(const FilterRun &run) {
  const JobSettings &s = run.settings;
  SetupState p;
  p.emptyFrontCover = p.emptyBackCover = s.covermodeCode == 0;
  p.emptyInsertMedia = s.pageinsertCode < 0;
  p.emptyInterleaveMedia = s.transparencyinterleavingCode == 0;
  p.collate = s.info().privatePrintFlag == 1 || s.info().rotCode == 7;
  p.accounting = s.info().jobAccountingFlag == 1;
  p.covers.frontPending = p.covers.backPending = s.covermodeCode != 0;
  p.interleaveMedia = s.transparencyinterleavingCode != 0;
  p.insertMedia = s.pageinsertCode >= 0;
  p.watermarkText = !s.watermarkCustomText.empty();
  p.ecoprint = run.reply && run.reply->ecoPrintEnforced;
  p.colorModel = run.reply && run.reply->colorRestricted;
  p.glossMode = run.reply && s.ecoprintConflictFlag != 0;
  return p;
}

// Reads a feature block from its first line up to (not including) the line holding
// "%%EndFeature", which is left in lineText.
std::string gatherFeature(FilterRun &run) {
  std::string text;
  if (contains(run.lineText, "%%EndFeature")) return text;
  do {
    std::string_view line = run.lineText;
    text.append(line.substr(0, std::min(line.size(), kCollectBytes - text.size())));
    run.nextLine();
  } while (!run.lineText.empty() && !contains(run.lineText, "%%EndFeature"));
  return text;
}

std::optional<std::string> decryptedOptionFileValue(const FilterRun &run, const char *key) {
  auto stored = optionFile(run, key);
  if (!stored || stored->empty()) return std::nullopt;
  auto plain = decryptCredential(*stored);
  if (!plain || plain->empty()) return std::nullopt;
  return plain;
}

void replaceFirst(std::string &text, std::string_view pattern, std::string_view replacement) {
  if (size_t at = text.find(pattern); at != std::string::npos) text.replace(at, pattern.size(), replacement);
}

// Private print and mailbox jobs are held at the printer through the collate feature.
void rewriteCollate(FilterRun &run) {
  std::string text = gatherFeature(run);
  bool replaced = false;
  if (userIsKnown(run.argv[2]) && optionFile(run, "PrivatePrint")) {
    // The code goes in directly: the PPD's placeholder code is public and must never hold a job.
    text = "%%BeginFeature: *TCCollate1 PrivatePrint\n"
           "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
           "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 1 put dup "
           "/HoldType 1 put /HoldKey (" + escapePostScript(run.accessCode.value_or("")) +
           ") put <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n"
           "%%EndFeature\n";
    replaced = true;
  }
  if (run.accessCode) {
    replaceFirst(text, "/HoldType 0", "/HoldType 1");
    replaceFirst(text, "/HoldKey (5827)", "/HoldKey (" + escapePostScript(*run.accessCode) + ")");
    replaceFirst(text, "pop pop pop", "put        ");
  }
  // The mailbox number goes into the code as PostScript: anything but numbers there would run,
  // so such a value leaves the feature as it is.
  const auto box = optionFile(run, "CustomBox");
  if (const auto numbers = box ? postScriptNumbers(*box) : std::nullopt) {
    const std::string password = decryptedOptionFileValue(run, "CustomBoxPassword").value_or("");
    text = "%%BeginFeature: *TCCollate1 None\n"
           "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
           "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 4 put dup /HoldType 1 put "
           "dup /HoldKey (" + escapePostScript(password) + ") put dup /Destination [" + *numbers +
           "] put <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n%%EndFeature\n";
    replaced = true;
  }
  run.output.write(text);
  // A replacement carries its own closing line.
  if (!replaced) run.writeLine();
  run.nextLine();
}

void rewriteAccounting(FilterRun &run) {
  gatherFeature(run);
  const std::string account = optionFile(run, "CustomAccountID").value_or("");
  run.output.write("%%BeginFeature: *TvManagment Custom\n(" + escapePostScript(account) +
                   ") statusdict /setmanagementnumber get exec\n%%EndFeature\n");
  run.nextLine();
}

void rewriteDuplex(FilterRun &run) {
  const JobSettings &s = run.settings;
  const char *feature = "%%BeginFeature: *Duplex None\n";
  const char *code = "statusdict begin false setduplexmode false settumble end\n";
  if (s.duplexNum == 2) {
    feature = "%%BeginFeature: *Duplex DuplexNoTumble\n";
    code = "statusdict begin true setduplexmode false settumble end\n";
  } else if (s.duplexNum == 1) {
    // A booklet into a mailbox is bound by the finisher; the sheets go out one-sided.
    const auto booklet = optionFile(run, "TCBooklet");
    const bool mailboxBooklet = optionFile(run, "CustomBox") && booklet &&
                                (contains(*booklet, "Left") || contains(*booklet, "Right"));
    if (!mailboxBooklet) {
      feature = "%%BeginFeature: *Duplex DuplexTumble\n";
      code = "statusdict begin true setduplexmode true settumble end\n";
    }
  }
  run.output.write(feature);
  run.nextLine();  // the document's code
  run.output.write(code);
  run.nextLine();
}

ppd_choice_t *ppdChoice(const FilterRun &run, const char *keyword, int index) {
  if (!run.ppd) return nullptr;
  ppd_option_t *option = ppdFindOption(run.ppd.get(), keyword);
  if (!option || index < 0 || index >= option->num_choices) return nullptr;
  return &option->choices[index];
}

void writeChoiceCode(FilterRun &run, const ppd_choice_t &choice) {
  run.output.write(choice.code ? choice.code : "");
  run.output.write("\n");
}

// Replaces a feature's heading and code by a PPD choice; without that choice the block stays.
void replaceByChoice(FilterRun &run, const char *headingFormat, ppd_choice_t *choice) {
  if (!choice) {
    run.writeLine();
    run.nextLine();
    return;
  }
  run.output.printf(headingFormat, choice->choice);
  run.nextLine();  // the document's code
  writeChoiceCode(run, *choice);
  run.nextLine();
}

// Toner saving forced by the policy: the PPD's saving choice (its third level on printers
// that offer six).
void rewriteEcoprint(FilterRun &run) {
  const std::string feature(run.lineText);
  run.nextLine();
  if (contains(run.lineText, "EconoMode true") || run.settings.ecoprintForcedFlag == 0) {
    run.output.write("%%BeginFeature: *Ecop None\n");
    run.writeLine();
  } else {
    ppd_option_t *option = run.ppd ? ppdFindOption(run.ppd.get(), "Ecop") : nullptr;
    const bool sixLevels = option && option->num_choices == 6;
    ppd_choice_t *choice = ppdChoice(run, "Ecop", sixLevels ? 3 : 1);
    if (choice) {
      run.output.write(sixLevels ? "%%BeginFeature: *Ecop Level3\n" : "%%BeginFeature: *Ecop On\n");
      writeChoiceCode(run, *choice);
    } else {
      run.output.write(feature);
      run.writeLine();
    }
  }
  run.nextLine();
}

void emptyBlock(FilterRun &run) {
  run.nextLine();  // the feature's code
  run.nextLine();
  run.output.write("%%BeginFeature:\n");
}

void writeSetupEnd(FilterRun &run) {
  const JobSettings &s = run.settings;
  if (s.colorMode == 0) {
    run.output.write(run.pageSetupText);
    run.output.write("\n");
  }
  run.writeLine();
  // Landscape pages turn the watermark with them.
  if (s.watermarkCode == "On" && s.orientationFlag != 0) run.output.write("/WMANGLE WMANGLE 90 sub def\n");
}

// The rules' rewrites; each returns whether it took the line.

bool rewriteColorModel(FilterRun &run, SetupState &) {
  replaceByChoice(run, "%%%%BeginFeature: *ColorModel %s\n",
                  ppdChoice(run, "ColorModel", run.settings.colorMode == 1 ? 0 : 1));
  return true;
}

// The account number of a custom accounting choice goes out as a plain number.
bool rewriteCustomAccount(FilterRun &run, SetupState &) {
  run.writeLine();
  run.nextLine();
  const long number = std::strtol(std::string(run.lineText).c_str(), nullptr, 10);
  run.output.printf("(%d) statusdict /setmanagementnumber get exec\n", static_cast<int>(number));
  run.nextLine();
  return true;
}

// The custom text is already in the parameter block; the standard one must not replace it.
bool dropWatermarkText(FilterRun &run, SetupState &) {
  run.nextLine();
  return true;
}

// A cover block's media code goes into its snippet. Every line that reaches this rule is
// shown to takeCoverBlock, which keeps track of the cover blocks it has passed.
bool takeCover(FilterRun &run, SetupState &state) { return takeCoverBlock(run, state.covers); }

bool takeInterleaveMedia(FilterRun &run, SetupState &) {
  takeSheetMedia(run, run.settings.timediaStr);
  return true;
}

bool takeInsertMedia(FilterRun &run, SetupState &) {
  takeSheetMedia(run, run.settings.pimediaStr);
  return true;
}

bool rewriteGlossMode(FilterRun &run, SetupState &) {
  replaceByChoice(run, "%%%%BeginFeature: *Glossmode %s\n", ppdChoice(run, "TCGlossmode", 0));
  return true;
}

// Without a duplex conflict the block stays, and the cover media is marked as set.
bool rewriteMediaType(FilterRun &run, SetupState &) {
  JobSettings &s = run.settings;
  if (s.duplexConflictFlag != 0) {
    replaceByChoice(run, "%%%%BeginFeature: *MediaType %s\n", ppdChoice(run, "MediaType", 0));
  } else {
    s.cvmediaStr = " ";
  }
  return true;
}

template <void (*rewrite)(FilterRun &)>
bool always(FilterRun &run, SetupState &) {
  rewrite(run);
  return true;
}

// A rule of the setup section: it is tried while its switch is on (a rule without one always
// is), on a line that holds its marker; once it has taken a line its switch goes off.
struct SetupRule {
  bool SetupState::*pending;
  std::string_view marker;
  bool (*rewrite)(FilterRun &run, SetupState &state);
};

// In the order they are tried; the first that takes the line ends the search.
constexpr SetupRule kSetupRules[] = {
    {&SetupState::emptyFrontCover, "%%BeginFeature: *CvrM", always<emptyBlock>},
    {&SetupState::emptyBackCover, "%%BeginFeature: *BackCvrM", always<emptyBlock>},
    {&SetupState::emptyInsertMedia, "%%BeginFeature: *Pmed", always<emptyBlock>},
    {&SetupState::emptyInterleaveMedia, "%%BeginFeature: *Tmed", always<emptyBlock>},
    {&SetupState::collate, "*TCCollate", always<rewriteCollate>},
    {&SetupState::duplex, "%%BeginFeature: *Duplex", always<rewriteDuplex>},
    {&SetupState::ecoprint, "%%BeginFeature: *Ecop", always<rewriteEcoprint>},
    {&SetupState::colorModel, "%%BeginFeature: *ColorModel", rewriteColorModel},
    {nullptr, "*CustomTvManagment", rewriteCustomAccount},
    {&SetupState::accounting, "*TvManagment", always<rewriteAccounting>},
    {&SetupState::watermarkText, "/WMTEXT", dropWatermarkText},
    {nullptr, "", takeCover},
    {&SetupState::interleaveMedia, "%%BeginFeature: *Tmed", takeInterleaveMedia},
    {&SetupState::insertMedia, "%%BeginFeature: *Pmed", takeInsertMedia},
    {&SetupState::glossMode, "%%BeginFeature: *TCGlossmode", rewriteGlossMode},
    {&SetupState::mediaType, "%%BeginFeature: *MediaType", rewriteMediaType},
};

}  // namespace

void rewriteSetup(FilterRun &run) {
  if (run.lineText.empty()) return;
  JobSettings &s = run.settings;
  settleCoverBits(s);
  trimCoversForSinglePage(s);
  SetupState state = startSetup(run);

  // Each step writes the current line and examines the next; a rule that reads on leaves its
  // last line as the current one, written next without being examined.
  for (;;) {
    run.writeLine();
    run.nextLine();
    if (run.lineText.empty() || run.lineText.starts_with("%%EndSetup")) {
      writeSetupEnd(run);
      return;
    }
    for (const SetupRule &rule : kSetupRules) {
      if (rule.pending && !(state.*rule.pending)) continue;
      if (!contains(run.lineText, rule.marker)) continue;
      if (!rule.rewrite(run, state)) continue;
      if (rule.pending) state.*rule.pending = false;
      break;
    }
  }
}

std::optional<std::string> storedAccessCode(char *const *argv) {
  if (!userIsKnown(argv[2])) return std::nullopt;
  auto stored = readOptionFileValue(argv, "AccessCode");
  if (!stored || stored->empty()) return std::nullopt;
  auto plain = decryptCredential(*stored);
  if (!plain || plain->empty()) return std::nullopt;
  return plain;
}

namespace {

// Where the code of the job's private-print hold comes from, if it is held.
enum class HoldCode { None, Stored, Typed, TypedEmpty };

// The known user's option file ("PrivatePrint") and a "TCCollate1" choice that holds the job under
// the access-code placeholder (the shipped PPD's "PrivatePrint") use the stored code; the print
// dialog's custom choice ("Custom.1234") carries the code typed there. A mailbox ("CustomBox")
// takes the collate feature's place, but only one the rewrite accepts (numbers only): another
// leaves the hold in place, which must then have its code.
HoldCode holdCode(const FilterRun &run) {
  const bool userKnown = userIsKnown(run.argv[2]);
  const auto box = userKnown ? optionFile(run, "CustomBox") : std::nullopt;
  if (box && postScriptNumbers(*box)) return HoldCode::None;
  if (userKnown && optionFile(run, "PrivatePrint")) return HoldCode::Stored;
  const char *choice = run.jobOptions.get("TCCollate1");
  if (!choice) return HoldCode::None;
  const std::string_view name(choice);
  if (name.starts_with("Custom.")) return name.size() > 7 ? HoldCode::Typed : HoldCode::TypedEmpty;
  if (name == "PrivatePrint") return HoldCode::Stored;
  ppd_option_t *option = run.ppd ? ppdFindOption(run.ppd.get(), "TCCollate1") : nullptr;
  ppd_choice_t *held = option ? ppdFindChoice(option, choice) : nullptr;
  return held && contains(held->code ? held->code : "", "/HoldKey (5827)") ? HoldCode::Stored : HoldCode::None;
}

}  // namespace

void settlePrivatePrint(FilterRun &run) {
  run.accessCode = storedAccessCode(run.argv);
  const HoldCode code = holdCode(run);
  if (code == HoldCode::Stored && !run.accessCode)
    throw FatalError("ERROR: Private print requested without a usable access code (none stored for the user, "
                     "or it cannot be decrypted)\n");
  if (code == HoldCode::TypedEmpty) throw FatalError("ERROR: Private print requested with an empty access code\n");
}
