// tavfilter's memory does not grow with the size of a page: a job with a page far larger than
// any buffer needs no more memory with printed interleaving than without sheet handling.
#include "support/sheet_documents.h"
#include "support/started_program.h"
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>

namespace {

long peakRssKb(const std::string &jobFile, const std::string &options) {
  TavfilterJob job;
  job.options = options;
  job.inputFile = jobFile;
  StartedProgram filter(job.command(), /*discardOutput=*/true);
  StartedResult r = filter.wait(300);
  EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
  EXPECT_TRUE(job.leftovers().empty()) << options;
  return r.peakRssKb;
}

TEST(TavfilterMemory, PrintedInterleavingOfAHugePageIsBounded) {
  ScratchDir dir;
  SheetDoc doc;
  doc.pages = 2;
  doc.pageBytes = 48u << 20;
  const std::string jobFile = dir.write("big.ps", sheetHead(doc.pages) + sheetBody(doc));
  const long plain = peakRssKb(jobFile, "");
  const long printed = peakRssKb(jobFile, "TvIntLvValue=2");
  // Holding one page would add at least its 48 MB; the sanitizers' allocator alone can move the
  // peak by more than 16 MB between two runs, so the margin is 32 MB.
  EXPECT_LT(printed, plain + 32 * 1024) << "plain " << plain << " KB, printed interleaving " << printed << " KB";
}

}  // namespace
