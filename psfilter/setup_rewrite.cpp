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

// Feature rewrites still to be done; each is done once unless noted.
struct PendingFeatures {
  bool collate = false, accounting = false, mediaType = true, duplex = true;
  bool interleaveMedia = false, insertMedia = false;
  bool watermarkText = false;  // every "/WMTEXT" line of the section
  bool ecoprint = false, colorModel = false, glossMode = false;
  CoverProgress covers;
};

// Switched-off media features whose first block is emptied.
struct EmptyPending {
  bool frontCover = false, backCover = false, insertMedia = false, interleaveMedia = false;
};

// The collate and accounting blocks are gathered whole before being replaced.
constexpr size_t kCollectBytes = 64 * 1024 - 1;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> optionFile(const FilterRun &run, const char *key) {
  return readOptionFileValue(run.optionFile, key);
}

PendingFeatures startPending(const FilterRun &run) {
  const JobSettings &s = run.settings;
  PendingFeatures p;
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
  if (userIsKnown(run.optionFile.user.c_str()) && optionFile(run, "PrivatePrint")) {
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

}  // namespace

void rewriteSetup(FilterRun &run) {
  if (run.lineText.empty()) return;
  JobSettings &s = run.settings;
  settleCoverBits(s);
  trimCoversForSinglePage(s);
  PendingFeatures pending = startPending(run);
  EmptyPending empty;
  empty.frontCover = empty.backCover = s.covermodeCode == 0;
  empty.insertMedia = s.pageinsertCode < 0;
  empty.interleaveMedia = s.transparencyinterleavingCode == 0;

  // Each step writes the current line and examines the next; a rule that reads on leaves its
  // last line as the current one, written next without being examined.
  for (;;) {
    run.writeLine();
    run.nextLine();
    const std::string_view line = run.lineText;

    if (line.empty() || line.starts_with("%%EndSetup")) {
      writeSetupEnd(run);
      return;
    }
    if (empty.frontCover && contains(line, "%%BeginFeature: *CvrM")) {
      emptyBlock(run);
      empty.frontCover = false;
    } else if (empty.backCover && contains(line, "%%BeginFeature: *BackCvrM")) {
      emptyBlock(run);
      empty.backCover = false;
    } else if (empty.insertMedia && contains(line, "%%BeginFeature: *Pmed")) {
      emptyBlock(run);
      empty.insertMedia = false;
    } else if (empty.interleaveMedia && contains(line, "%%BeginFeature: *Tmed")) {
      emptyBlock(run);
      empty.interleaveMedia = false;
    } else if (pending.collate && contains(line, "*TCCollate")) {
      rewriteCollate(run);
      pending.collate = false;
    } else if (pending.duplex && contains(line, "%%BeginFeature: *Duplex")) {
      rewriteDuplex(run);
      pending.duplex = false;
    } else if (pending.ecoprint && contains(line, "%%BeginFeature: *Ecop")) {
      rewriteEcoprint(run);
      pending.ecoprint = false;
    } else if (pending.colorModel && contains(line, "%%BeginFeature: *ColorModel")) {
      replaceByChoice(run, "%%%%BeginFeature: *ColorModel %s\n",
                      ppdChoice(run, "ColorModel", s.colorMode == 1 ? 0 : 1));
      pending.colorModel = false;
    } else if (contains(line, "*CustomTvManagment")) {
      run.writeLine();
      run.nextLine();
      const long number = std::strtol(std::string(run.lineText).c_str(), nullptr, 10);
      run.output.printf("(%d) statusdict /setmanagementnumber get exec\n", static_cast<int>(number));
      run.nextLine();
    } else if (pending.accounting && contains(line, "*TvManagment")) {
      rewriteAccounting(run);
      pending.accounting = false;
    } else if (pending.watermarkText && contains(line, "/WMTEXT")) {
      // The custom text is already in the parameter block; the standard one must not replace it.
      run.nextLine();
    } else if (takeCoverBlock(run, pending.covers)) {
      // the cover's media code now lives in its snippet
    } else if (pending.interleaveMedia && s.transparencyinterleavingCode != 0 &&
               contains(run.lineText, "%%BeginFeature: *Tmed")) {
      takeSheetMedia(run, s.timediaStr);
      pending.interleaveMedia = false;
    } else if (pending.insertMedia && s.pageinsertCode >= 0 && contains(run.lineText, "%%BeginFeature: *Pmed")) {
      takeSheetMedia(run, s.pimediaStr);
      pending.insertMedia = false;
    } else if (pending.glossMode && contains(run.lineText, "%%BeginFeature: *TCGlossmode")) {
      replaceByChoice(run, "%%%%BeginFeature: *Glossmode %s\n", ppdChoice(run, "TCGlossmode", 0));
      pending.glossMode = false;
    } else if (pending.mediaType && contains(run.lineText, "%%BeginFeature: *MediaType")) {
      pending.mediaType = false;
      if (s.duplexConflictFlag != 0) {
        replaceByChoice(run, "%%%%BeginFeature: *MediaType %s\n", ppdChoice(run, "MediaType", 0));
      } else {
        s.cvmediaStr = " ";
      }
    }
  }
}

std::optional<std::string> storedAccessCode(const OptionFile &file) {
  if (!userIsKnown(file.user.c_str())) return std::nullopt;
  auto stored = readOptionFileValue(file, "AccessCode");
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
  const bool userKnown = userIsKnown(run.optionFile.user.c_str());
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
  run.accessCode = storedAccessCode(run.optionFile);
  const HoldCode code = holdCode(run);
  if (code == HoldCode::Stored && !run.accessCode)
    throw FatalError("ERROR: Private print requested without a usable access code (none stored for the user, "
                     "or it cannot be decrypted)\n");
  if (code == HoldCode::TypedEmpty) throw FatalError("ERROR: Private print requested with an empty access code\n");
}
