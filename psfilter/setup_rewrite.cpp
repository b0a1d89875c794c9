#include "psfilter/setup_rewrite.h"

#include "common/credentials.h"
#include "common/escape.h"
#include "common/fatal.h"
#include "common/option_file.h"
#include "common/ppd_keywords.h"
#include "psfilter/media_snippets.h"

#include <algorithm>
#include <cstdio>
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
  // The rule read on to a line that is still to be examined (not written yet).
  bool lineUnexamined = false;
  bool watermarkSizeSeen = false;  // a "/WMSIZE" line of the setup went out
};

// The collate and accounting blocks are gathered whole before being replaced.
constexpr size_t kCollectBytes = 64 * 1024 - 1;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::optional<std::string> optionFile(const FilterJobState &job, const char *key) {
  return readOptionFileValue(job.optionFile, key);
}

SetupState startSetup(const FilterJobState &job) {
  const JobSettings &s = job.settings;
  SetupState p;
  p.emptyFrontCover = p.emptyBackCover = s.covermodeCode == 0;
  p.emptyInsertMedia = !s.inserts;
  p.emptyInterleaveMedia = s.interleave == Interleave::None;
  p.collate = s.info.privatePrint || s.info.rotCode == 7;
  p.accounting = s.info.accounting;
  p.covers.frontPending = p.covers.backPending = s.covermodeCode != 0;
  p.interleaveMedia = s.interleave != Interleave::None;
  p.insertMedia = s.inserts.has_value();
  p.watermarkText = !s.watermarkCustomText.empty();
  p.ecoprint = job.reply && job.reply->ecoPrintEnforced;
  p.colorModel = job.reply && job.reply->colorRestricted;
  p.glossMode = job.reply && s.ecoprintConflict;
  return p;
}

// Reads a feature block from its first line up to (not including) the line holding
// "%%EndFeature", which is left as the cursor's line.
std::string gatherFeature(SpoolCursor &cursor) {
  std::string text;
  if (contains(cursor.line, "%%EndFeature")) return text;
  do {
    std::string_view line = cursor.line;
    text.append(line.substr(0, std::min(line.size(), kCollectBytes - text.size())));
    cursor.next();
  } while (!cursor.line.empty() && !contains(cursor.line, "%%EndFeature"));
  return text;
}

std::optional<std::string> decryptedOptionFileValue(const FilterJobState &job, const char *key) {
  auto stored = optionFile(job, key);
  if (!stored || stored->empty()) return std::nullopt;
  auto plain = decryptCredential(*stored, job.host);
  if (!plain || plain->empty()) return std::nullopt;
  return plain;
}

void replaceFirst(std::string &text, std::string_view pattern, std::string_view replacement) {
  if (size_t at = text.find(pattern); at != std::string::npos) text.replace(at, pattern.size(), replacement);
}

// Private print and mailbox jobs are held at the printer through the collate feature.
void rewriteCollate(SpoolCursor &cursor, const FilterJobState &job) {
  std::string text = gatherFeature(cursor);
  bool replaced = false;
  if (userIsKnown(job.optionFile.user.c_str()) && optionFile(job, "PrivatePrint")) {
    // The code goes in directly: the PPD's placeholder code is public and must never hold a job.
    text = "%%BeginFeature: *TCCollate1 PrivatePrint\n"
           "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
           "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 1 put dup "
           "/HoldType 1 put /HoldKey (" + escapePostScript(job.accessCode.value_or("")) +
           ") put <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n"
           "%%EndFeature\n";
    replaced = true;
  }
  if (job.accessCode) {
    replaceFirst(text, "/HoldType 0", "/HoldType 1");
    replaceFirst(text, ppdkey::kHoldKeyPlaceholder, "/HoldKey (" + escapePostScript(*job.accessCode) + ")");
    replaceFirst(text, "pop pop pop", "put        ");
  }
  // The mailbox number goes into the code as PostScript: anything but numbers there would run,
  // so such a value leaves the feature as it is.
  const auto box = optionFile(job, "CustomBox");
  if (const auto numbers = box ? postScriptNumbers(*box) : std::nullopt) {
    const std::string password = decryptedOptionFileValue(job, "CustomBoxPassword").value_or("");
    text = "%%BeginFeature: *TCCollate1 None\n"
           "userdict /UICollateDetails known not {userdict /UICollateDetails 10 dict put} if\n"
           "userdict /UICollateDetails get dup /Mode 0 put dup /Type 8 put dup /Hold 4 put dup /HoldType 1 put "
           "dup /HoldKey (" + escapePostScript(password) + ") put dup /Destination [" + *numbers +
           "] put <</Collate true /CollateDetails UICollateDetails>> setpagedevice\n%%EndFeature\n";
    replaced = true;
  }
  cursor.output.write(text);
  // A replacement carries its own closing line.
  if (!replaced) cursor.write();
  cursor.next();
}

void rewriteAccounting(SpoolCursor &cursor, const FilterJobState &job) {
  gatherFeature(cursor);
  const std::string account = optionFile(job, "CustomAccountID").value_or("");
  cursor.output.write("%%BeginFeature: *TvManagment Custom\n(" + escapePostScript(account) +
                   ") statusdict /setmanagementnumber get exec\n%%EndFeature\n");
  cursor.next();
}

void rewriteDuplex(SpoolCursor &cursor, const FilterJobState &job) {
  const JobSettings &s = job.settings;
  const char *feature = "%%BeginFeature: *Duplex None\n";
  const char *code = "statusdict begin false setduplexmode false settumble end\n";
  if (s.duplex == Duplex::LongEdge) {
    feature = "%%BeginFeature: *Duplex DuplexNoTumble\n";
    code = "statusdict begin true setduplexmode false settumble end\n";
  } else if (s.duplex == Duplex::ShortEdge) {
    // A booklet into a mailbox is bound by the finisher; the sheets go out one-sided.
    const auto booklet = optionFile(job, "TCBooklet");
    const bool mailboxBooklet = optionFile(job, "CustomBox") && booklet &&
                                (contains(*booklet, "Left") || contains(*booklet, "Right"));
    if (!mailboxBooklet) {
      feature = "%%BeginFeature: *Duplex DuplexTumble\n";
      code = "statusdict begin true setduplexmode true settumble end\n";
    }
  }
  cursor.output.write(feature);
  cursor.next();  // the document's code
  cursor.output.write(code);
  cursor.next();
}

ppd_choice_t *ppdChoice(const FilterJobState &job, const char *keyword, int index) {
  if (!job.ppd) return nullptr;
  ppd_option_t *option = ppdFindOption(job.ppd.get(), keyword);
  if (!option || index < 0 || index >= option->num_choices) return nullptr;
  return &option->choices[index];
}

void writeChoiceCode(SpoolCursor &cursor, const ppd_choice_t &choice) {
  cursor.output.write(choice.code ? choice.code : "");
  cursor.output.write("\n");
}

// Replaces a feature's heading and code by a PPD choice; without that choice the block stays.
void replaceByChoice(SpoolCursor &cursor, const char *headingFormat, ppd_choice_t *choice) {
  if (!choice) {
    cursor.write();
    cursor.next();
    return;
  }
  cursor.output.printf(headingFormat, choice->choice);
  cursor.next();  // the document's code
  writeChoiceCode(cursor, *choice);
  cursor.next();
}

// Toner saving forced by the policy: the PPD's saving choice (its third level on printers
// that offer six).
void rewriteEcoprint(SpoolCursor &cursor, const FilterJobState &job) {
  const std::string feature(cursor.line);
  cursor.next();
  if (contains(cursor.line, "EconoMode true") || !job.settings.ecoprintForced) {
    cursor.output.write("%%BeginFeature: *Ecop None\n");
    cursor.write();
  } else {
    ppd_option_t *option = job.ppd ? ppdFindOption(job.ppd.get(), "Ecop") : nullptr;
    const bool sixLevels = option && option->num_choices == 6;
    ppd_choice_t *choice = ppdChoice(job, "Ecop", sixLevels ? 3 : 1);
    if (choice) {
      cursor.output.write(sixLevels ? "%%BeginFeature: *Ecop Level3\n" : "%%BeginFeature: *Ecop On\n");
      writeChoiceCode(cursor, *choice);
    } else {
      cursor.output.write(feature);
      cursor.write();
    }
  }
  cursor.next();
}

void emptyBlock(SpoolCursor &cursor) {
  cursor.next();  // the feature's code
  cursor.next();
  cursor.output.write("%%BeginFeature:\n");
}

void writeSetupEnd(SpoolCursor &cursor, const FilterJobState &job, const SetupState &state) {
  const JobSettings &s = job.settings;
  // The watermark's drawing picks a size then (see watermark.cpp); an older PPD, or a queue
  // without the watermark choices, leaves it out.
  if (s.watermark && !state.watermarkSizeSeen)
    logText(job.host, LogLevel::Warning, "The job's setup gives the watermark no size (WMSIZE); it is drawn to fit the page");
  if (s.colorMode == ColorMode::Mono) {
    cursor.output.write(job.pageSetupText);
    cursor.output.write("\n");
  }
  cursor.write();
  // Landscape pages turn the watermark with them.
  if (s.watermark && s.landscape) cursor.output.write("/WMANGLE WMANGLE 90 sub def\n");
}

// The rules' rewrites; each returns whether it took the line.

bool rewriteColorModel(SpoolCursor &cursor, FilterJobState &job, SetupState &) {
  replaceByChoice(cursor, "%%%%BeginFeature: *ColorModel %s\n",
                  ppdChoice(job, "ColorModel", job.settings.colorMode == ColorMode::Color ? 0 : 1));
  return true;
}

// The account number of a custom accounting choice goes out as a plain number.
bool rewriteCustomAccount(SpoolCursor &cursor, FilterJobState &, SetupState &) {
  cursor.write();
  cursor.next();
  const long number = std::strtol(std::string(cursor.line).c_str(), nullptr, 10);
  cursor.output.printf("(%d) statusdict /setmanagementnumber get exec\n", static_cast<int>(number));
  cursor.next();
  return true;
}

// The custom text is already in the parameter block; the standard one must not replace it.
// The next line is examined like any other: it may hold another text, or end the setup.
bool dropWatermarkText(SpoolCursor &cursor, FilterJobState &, SetupState &state) {
  cursor.next();
  state.lineUnexamined = true;
  return true;
}

// A custom text choice pushes the text as a string for the PPD's code: CUPS does not escape a
// backslash there, so one at the end escapes the closing parenthesis and the string runs on
// into the code (a syntax error on every page of the job). The string is closed as meant.
bool closeCustomTextString(SpoolCursor &cursor, FilterJobState &, SetupState &state) {
  cursor.write();
  cursor.next();
  std::string_view line = cursor.line;
  const size_t end = line.find_last_not_of("\r\n");
  if (line.starts_with("(") && end != std::string_view::npos && end > 0 && line[end] == ')') {
    const std::string_view text = line.substr(1, end - 1);
    const size_t kept = text.find_last_not_of('\\');
    const size_t backslashes = text.size() - (kept == std::string_view::npos ? 0 : kept + 1);
    if (backslashes % 2 == 1) {
      cursor.output.write(line.substr(0, end));
      cursor.output.write("\\");
      cursor.output.write(line.substr(end));
      cursor.next();
    }
  }
  state.lineUnexamined = true;
  return true;
}

// A cover block's media code goes into its snippet. Every line that reaches this rule is
// shown to takeCoverBlock, which keeps track of the cover blocks it has passed.
bool takeCover(SpoolCursor &cursor, FilterJobState &job, SetupState &state) {
  return takeCoverBlock(cursor, job.settings, state.covers);
}

bool takeInterleaveMedia(SpoolCursor &cursor, FilterJobState &job, SetupState &) {
  takeSheetMedia(cursor, job.pageSetupText, job.settings.timediaStr);
  return true;
}

bool takeInsertMedia(SpoolCursor &cursor, FilterJobState &job, SetupState &) {
  takeSheetMedia(cursor, job.pageSetupText, job.settings.pimediaStr);
  return true;
}

bool rewriteGlossMode(SpoolCursor &cursor, FilterJobState &job, SetupState &) {
  replaceByChoice(cursor, "%%%%BeginFeature: *Glossmode %s\n", ppdChoice(job, "TCGlossmode", 0));
  return true;
}

// Without a duplex conflict the block stays, and the cover media is marked as set.
bool rewriteMediaType(SpoolCursor &cursor, FilterJobState &job, SetupState &) {
  JobSettings &s = job.settings;
  if (s.duplexConflict) {
    replaceByChoice(cursor, "%%%%BeginFeature: *MediaType %s\n", ppdChoice(job, "MediaType", 0));
  } else {
    s.cvmediaStr = " ";
  }
  return true;
}

template <void (*rewrite)(SpoolCursor &, const FilterJobState &)>
bool always(SpoolCursor &cursor, FilterJobState &job, SetupState &) {
  rewrite(cursor, job);
  return true;
}

bool emptyFirstBlock(SpoolCursor &cursor, FilterJobState &, SetupState &) {
  emptyBlock(cursor);
  return true;
}

// A rule of the setup section: it is tried while its switch is on (a rule without one always
// is), on a line that holds its marker; once it has taken a line its switch goes off, unless it
// acts on every such line.
struct SetupRule {
  bool SetupState::*pending;
  std::string_view marker;
  bool (*rewrite)(SpoolCursor &cursor, FilterJobState &job, SetupState &state);
  bool everyLine = false;
};

// In the order they are tried; the first that takes the line ends the search.
constexpr SetupRule kSetupRules[] = {
    {&SetupState::emptyFrontCover, "%%BeginFeature: *CvrM", emptyFirstBlock},
    {&SetupState::emptyBackCover, "%%BeginFeature: *BackCvrM", emptyFirstBlock},
    {&SetupState::emptyInsertMedia, "%%BeginFeature: *Pmed", emptyFirstBlock},
    {&SetupState::emptyInterleaveMedia, "%%BeginFeature: *Tmed", emptyFirstBlock},
    {&SetupState::collate, "*TCCollate", always<rewriteCollate>},
    {&SetupState::duplex, "%%BeginFeature: *Duplex", always<rewriteDuplex>},
    {&SetupState::ecoprint, "%%BeginFeature: *Ecop", always<rewriteEcoprint>},
    {&SetupState::colorModel, "%%BeginFeature: *ColorModel", rewriteColorModel},
    {nullptr, "*CustomTvManagment", rewriteCustomAccount},
    {nullptr, "%%BeginFeature: *CustomWtxt", closeCustomTextString},
    {&SetupState::accounting, "*TvManagment", always<rewriteAccounting>},
    // Any of the document's texts would replace the custom one: every line goes.
    {&SetupState::watermarkText, "/WMTEXT", dropWatermarkText, true},
    {nullptr, "", takeCover},
    {&SetupState::interleaveMedia, "%%BeginFeature: *Tmed", takeInterleaveMedia},
    {&SetupState::insertMedia, "%%BeginFeature: *Pmed", takeInsertMedia},
    {&SetupState::glossMode, "%%BeginFeature: *TCGlossmode", rewriteGlossMode},
    {&SetupState::mediaType, "%%BeginFeature: *MediaType", rewriteMediaType},
};

}  // namespace

void rewriteSetup(SpoolCursor &cursor, FilterJobState &job) {
  if (cursor.line.empty()) return;
  JobSettings &s = job.settings;
  settleCoverBits(s);
  trimCoversForSinglePage(s);
  SetupState state = startSetup(job);

  // Each step writes the current line and examines the next; a rule that reads on leaves its
  // last line as the current one, written next without being examined, unless the rule asks
  // for it to be examined (lineUnexamined).
  for (;;) {
    if (!state.lineUnexamined) {
      cursor.write();
      cursor.next();
    }
    state.lineUnexamined = false;
    if (cursor.line.empty() || cursor.line.starts_with("%%EndSetup")) {
      writeSetupEnd(cursor, job, state);
      return;
    }
    if (contains(cursor.line, "/WMSIZE") && !(state.watermarkText && contains(cursor.line, "/WMTEXT")))
      state.watermarkSizeSeen = true;
    for (const SetupRule &rule : kSetupRules) {
      if (rule.pending && !(state.*rule.pending)) continue;
      if (!contains(cursor.line, rule.marker)) continue;
      if (!rule.rewrite(cursor, job, state)) continue;
      if (rule.pending && !rule.everyLine) state.*rule.pending = false;
      break;
    }
  }
}
