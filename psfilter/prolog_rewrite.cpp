#include "psfilter/prolog_rewrite.h"

#include "psfilter/macro_basic.h"
#include "psfilter/watermark.h"

#include <climits>

namespace {

// Draws the watermark before every page end: the spooler's ESPshowpage and showpage itself;
// sysshowpage keeps the built-in one reachable.
constexpr std::string_view kShowpageRedefinition =
    "userdict/ESPshowpage {WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse showpage} def\n"
    "true setglobal\n"
    "globaldict begin\n"
    "/sysshowpage {systemdict /showpage get exec} def\n"
    "/showpage{\n"
    "WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse \n"
    "sysshowpage\n"
    "}def\n"
    "end\n"
    "false setglobal\n";

struct PrologState {
  bool watermark = false;
  bool hookPlaced = false;
};

bool at(const FilterRun &run, std::string_view prefix) { return run.lineText.starts_with(prefix); }

// A line that a page-end rule copies without looking at it; the prolog's end (or the spool's)
// is never swallowed that way.
bool inProlog(const FilterRun &run) { return !run.lineText.empty() && !at(run, "%%EndProlog"); }

void copyAndAdvance(FilterRun &run) {
  run.writeLine();
  run.nextLine();
}

// One prolog line (with the lines its rule takes along); leaves lineText on the next line.
void rewritePrologLine(FilterRun &run, PrologState &state) {
  JobSettings &s = run.settings;
  if (at(run, "/ep")) {
    // This application's page end restores the page's save first; SHOWPAGE puts the original
    // transfer back around the page output.
    if (s.colorMode == 0 && (s.brightnessMonoValue != 0 || s.contrastMonoValue != 0)) {
      run.output.write("/ep{pgsave restore TPDLBASE begin SHOWPAGE end}def\n");
      run.nextLine();
    } else {
      copyAndAdvance(run);
    }
    return;
  }
  if (!state.watermark || state.hookPlaced) {
    copyAndAdvance(run);
    return;
  }
  if (at(run, "/QXEndPage")) {
    run.output.write("/QXEndPage{bu WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse}def\n");
    run.nextLine();
    if (inProlog(run)) copyAndAdvance(run);
    state.hookPlaced = true;
  } else if (at(run, "/endp")) {
    // The page is restored on the third line; the watermark goes on top right after it.
    copyAndAdvance(run);
    if (!inProlog(run)) return;
    copyAndAdvance(run);
    if (!inProlog(run)) return;
    if (at(run, "pm restore")) {
      run.output.write("pm restore WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse\n");
      s.pdfFlag = 1;
      state.hookPlaced = true;
      run.nextLine();
    } else {
      copyAndAdvance(run);
    }
    if (inProlog(run)) copyAndAdvance(run);
  } else if (at(run, "/pgrs")) {
    copyAndAdvance(run);
    if (!inProlog(run)) return;
    run.output.write("//Adobe_AGM_Core/AGMCORE_save get restore save WMTRANSPARENT {DrawWatermark}"
                     "{DrawOverlay}ifelse restore\n");
    s.pdfFlag = 1;
    state.hookPlaced = true;
    run.nextLine();
    if (inProlog(run)) copyAndAdvance(run);
  } else {
    copyAndAdvance(run);
  }
}

}  // namespace

void rewriteProlog(FilterRun &run) {
  JobSettings &s = run.settings;
  PrologState state;
  state.watermark = s.watermarkCode == "On";

  // Some producers state the page count in their header dictionary.
  bool pagesSeen = false;
  for (run.nextLine(); !at(run, "%%BeginProlog"); run.nextLine()) {
    if (run.lineText.empty()) return;
    if (!pagesSeen && at(run, "/Pages ")) {
      int count = static_cast<int>(firstNumber(run.lineText));
      s.info().pageCount = (count == INT_MAX || count == INT_MIN) ? 0 : count;
      pagesSeen = true;
    }
    run.writeLine();
  }
  if (state.watermark) writeWatermarkProcedures(run.output, s);
  s.pdfFlag = 0;
  if (s.colorMode == 0) writeMacroBasic(run.output);

  if (state.watermark) {
    copyAndAdvance(run);  // "%%BeginProlog"
    if (inProlog(run)) {
      // The spooler's own prolog saves showpage as ESPshowpage; redefining showpage first makes
      // that saved procedure draw the watermark too.
      if (!run.creatorSeen && at(run, "userdict/ESPshowpage/showpage load put")) {
        run.output.write(kShowpageRedefinition);
        state.hookPlaced = true;
      }
      copyAndAdvance(run);
    }
  }
  while (inProlog(run)) rewritePrologLine(run, state);
  if (run.lineText.empty()) return;

  if (state.watermark && !state.hookPlaced) run.output.write(kShowpageRedefinition);
  run.writeLine();  // "%%EndProlog"
  for (run.nextLine(); !run.lineText.empty() && !at(run, "%%BeginSetup"); run.nextLine()) run.writeLine();
}
