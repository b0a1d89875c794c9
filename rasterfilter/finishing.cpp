/*
 * Writes the printer's "!R!" commands: media source and type from the page header, and a finishing
 * block for booklet, fold, staple and punch. writeFinishingCommands sets job.finishingOpened, and
 * writeJobClose reads it later, so it must run first. That way the closing "!R!JOBT" follows only
 * a block that was opened on an SFP device.
 */
#include "rasterfilter/finishing.h"

#include <utility>

namespace {

// The command each choice selects; choices without one write nothing.
template <typename Choice>
void writeChoice(PclOutput &out, Choice choice, std::initializer_list<std::pair<Choice, const char *>> commands) {
  // The first listed entry equal to choice wins. A choice with no entry writes nothing.
  for (const auto &[listed, command] : commands)
    if (listed == choice) return out.write(command);
}

void writeFoldSheets(PclOutput &out, int sheets) {
  // '0' + sheets gives one digit, so 3 sheets gives "!R!SBLC3;EXIT;". Zero or fewer writes
  // nothing.
  if (sheets > 0) out.printf("!R!SBLC%c;EXIT;", '0' + sheets);
}

}  // namespace

void writeMediaCommands(PclOutput &out, const cups_page_header2_t &header) {
  out.printf("!R!PSRC%d;EXIT;", header.MediaPosition == 0 ? 100 : static_cast<int>(header.MediaPosition));
  if (header.cupsMediaType <= 99) out.printf("!R!MTYP%d;EXIT;", static_cast<int>(header.cupsMediaType));
}

void writeFinishingCommands(PclOutput &out, RasterJob &job, const RasterJobOptions &options,
                            const cups_page_header2_t &header) {
  const FinishingOptions &f = options.finishing;
  bool booklet = options.booklet != Booklet::None;
  // Returning before finishingOpened is set keeps writeJobClose silent for this job.
  if (!f.requested && !booklet) return;
  job.finishingOpened = true;
  bool sfp = options.device.sfpDevice;

  // The output tray command is left out for booklets.
  if (sfp && !booklet) out.write("!R!OTRY3;EXIT;");
  if (sfp) out.write("!R!JOBT;EXIT;");
  writeChoice(out, options.booklet, {{Booklet::Left, "!R!BKLT1;EXIT;"}, {Booklet::Right, "!R!BKLT2;EXIT;"}});
  writeChoice(out, f.fold, {{Fold::Bifold, "!R!BLFD0;EXIT;"}, {Fold::Trifold, "!R!BLFD1;EXIT;"}});
  writeChoice(out, f.foldPage, {{FoldPage::Inside, "!R!BLIO0;EXIT;"}, {FoldPage::Outside, "!R!BLIO1;EXIT;"}});
  writeChoice(out, f.foldDirection,
              {{FoldDirection::RightToLeft, "!R!BLLR L;EXIT;"}, {FoldDirection::LeftToRight, "!R!BLLR R;EXIT;"}});
  writeFoldSheets(out, f.foldSheets);
  writeFoldSheets(out, f.foldSheetsPerSet);
  writeChoice(out, f.staple,
              {{Staple::Center, "!R!STPL3;EXIT;"}, {Staple::Front, "!R!STPL1;EXIT;"}, {Staple::Rear, "!R!STPL2;EXIT;"},
               {Staple::BookletStitch, "!R!FOLD1;EXIT;"}});
  if (f.stapleSets) out.printf("!R!STPC%d;EXIT;", *f.stapleSets);
  writeChoice(out, f.punch,
              {{Punch::TwoHole, "!R!PNCH2;EXIT;"}, {Punch::TwoHoleEur, "!R!PNCH1;EXIT;"},
               {Punch::ThreeHole, "!R!PNCH1;EXIT;"}, {Punch::FourHole, "!R!PNCH2;EXIT;"}});
  // The SFP job start comes last, after the job-type command above. Two copies give
  // "!R!JOBS0,2,2,0;EXIT;".
  if (sfp) out.printf("!R!JOBS0,%d,2,0;EXIT;", static_cast<int>(header.NumCopies));
}

void writeJobClose(PclOutput &out, const RasterJob &job, const RasterJobOptions &options) {
  // This closes the "!R!JOBT" that the finishing block wrote on SFP devices.
  if (job.finishingOpened && options.device.sfpDevice) out.write("!R!JOBT;EXIT;");
}
