#include "rasterfilter/finishing.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool optionIs(const RasterRun &run, const char *name, std::string_view value) {
  const char *v = run.jobOptions.get(name);
  return v && value == v;
}

// "FLD1" ... "FLD5" select the saddle-fold sheet count 1 ... 5.
void writeFoldSheets(RasterRun &run, const char *name) {
  const char *v = run.jobOptions.get(name);
  if (v && std::strlen(v) == 4 && std::strncmp(v, "FLD", 3) == 0 && v[3] >= '1' && v[3] <= '5')
    run.out.printf("!R!SBLC%c;EXIT;", v[3]);
}

}  // namespace

void writeMediaCommands(FdWriter &out, const cups_page_header2_t &header) {
  out.printf("!R!PSRC%d;EXIT;", header.MediaPosition == 0 ? 100 : static_cast<int>(header.MediaPosition));
  if (header.cupsMediaType <= 99) out.printf("!R!MTYP%d;EXIT;", static_cast<int>(header.cupsMediaType));
}

void writeFinishingCommands(RasterRun &run, const cups_page_header2_t &header) {
  RasterJob &job = run.job;
  FdWriter &out = run.out;
  // Presence counts, whatever the value: a PPD default of "None" still opens a finishing job.
  for (const char *name : {"Stpl", "Pnch", "FldA", "FldB", "FldC", "FldD", "Scnt"})
    if (run.jobOptions.get(name)) job.finishingRequested = true;
  if (!job.finishingRequested && !job.bookletRequested) return;

  if (job.sfpDevice && !job.bookletRequested) out.write("!R!OTRY3;EXIT;");
  if (job.sfpDevice) out.write("!R!JOBT;EXIT;");
  if (optionIs(run, "TCBooklet", "Left")) out.write("!R!BKLT1;EXIT;");
  else if (optionIs(run, "TCBooklet", "Right")) out.write("!R!BKLT2;EXIT;");
  if (optionIs(run, "FldA", "Bifold")) out.write("!R!BLFD0;EXIT;");
  else if (optionIs(run, "FldA", "Trifold")) out.write("!R!BLFD1;EXIT;");
  if (optionIs(run, "FldB", "FPInside")) out.write("!R!BLIO0;EXIT;");
  else if (optionIs(run, "FldB", "FPOutside")) out.write("!R!BLIO1;EXIT;");
  if (optionIs(run, "FldC", "RIGHTL")) out.write("!R!BLLR L;EXIT;");
  else if (optionIs(run, "FldC", "LEFTR")) out.write("!R!BLLR R;EXIT;");
  writeFoldSheets(run, "FldD");
  writeFoldSheets(run, "BFpS");
  if (const char *staple = run.jobOptions.get("Stpl")) {
    std::string_view v = staple;
    if (v.find("Center") != std::string_view::npos) out.write("!R!STPL3;EXIT;");
    else if (v == "Front") out.write("!R!STPL1;EXIT;");
    else if (v == "Rear") out.write("!R!STPL2;EXIT;");
    else if (v == "BookletStitch") out.write("!R!FOLD1;EXIT;");
  }
  if (const char *count = run.jobOptions.get("Scnt"); count && std::strstr(count, "Each")) {
    // "EachNN": the number after the first four characters.
    int sets = std::strlen(count) > 4 ? std::atoi(count + 4) : 0;
    out.printf("!R!STPC%d;EXIT;", sets);
  }
  if (optionIs(run, "Pnch", "2Hole")) out.write("!R!PNCH2;EXIT;");
  else if (optionIs(run, "Pnch", "2HoleEUR")) out.write("!R!PNCH1;EXIT;");
  else if (optionIs(run, "Pnch", "3Hole")) out.write("!R!PNCH1;EXIT;");
  else if (optionIs(run, "Pnch", "4Hole")) out.write("!R!PNCH2;EXIT;");
  if (job.sfpDevice) out.printf("!R!JOBS0,%d,2,0;EXIT;", static_cast<int>(header.NumCopies));
}

void writeJobClose(RasterRun &run) {
  if ((run.job.finishingRequested || run.job.bookletRequested) && run.job.sfpDevice) run.out.write("!R!JOBT;EXIT;");
}
