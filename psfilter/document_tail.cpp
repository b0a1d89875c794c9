#include "psfilter/document_tail.h"

#include "common/escape.h"
#include "common/fatal.h"
#include "psfilter/dsc_nesting.h"
#include "psfilter/page_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kOptionValueBytes = 255;

std::string ppdDefault(ppd_file_t *ppd, const char *keyword) {
  if (!ppd) return {};
  ppd_option_t *option = ppdFindOption(ppd, keyword);
  return option ? std::string(option->defchoice) : std::string();
}

bool jobOrPpdHas(const FilterRun &run, const char *keyword) {
  return run.jobOptions.get(keyword) || (run.ppd && ppdFindOption(run.ppd.get(), keyword));
}

void writeStatusBlock(FilterRun &run) {
  const JobSettings &s = run.settings;
  FdWriter &out = run.output;
  if (s.colorMode == 1) out.printf("%%%%!R! CMNT Color=%d, Mono=0;  EXIT;\n", s.info().pageCount);
  else out.printf("%%%%!R! CMNT Color=0, Mono=%d;  EXIT;\n", s.info().pageCount);
  out.printf("%%%%!R! CMNT Jalo=%s:%s; EXIT;\n", cleanCommandValue(run.policy.server).c_str(),
             cleanCommandValue(run.policy.port).c_str());
  out.printf(s.duplexNum == 1 || s.duplexNum == 2 ? "%%%%!R! CMNT Duplex=DUPLEX; EXIT;\n"
                                                  : "%%%%!R! CMNT Duplex=SIMPLEX; EXIT;\n");
  out.printf(s.colorMode == 1 ? "%%%%!R! CMNT Colormode=FULL_COLOR; EXIT;\n"
                              : "%%%%!R! CMNT Colormode=BLACK_AND_WHITE; EXIT;\n");
  out.printf("%%%%!R! CMNT Binding=LEFT_RIGHT; EXIT;\n");
  out.printf(jobOrPpdHas(run, "Stpl") ? "%%%%!R! CMNT Staple=ON; EXIT;\n" : "%%%%!R! CMNT Staple=OFF; EXIT;\n");
  if (jobOrPpdHas(run, "Pnch")) out.printf("%%%%!R! CMNT Punch=ON; EXIT;\n");
  std::string booklet;
  if (const char *value = run.jobOptions.get("TCBooklet")) booklet = std::string(value).substr(0, kOptionValueBytes);
  else if (run.ppd && ppdFindOption(run.ppd.get(), "TCBooklet")) booklet = ppdDefault(run.ppd.get(), "TCBooklet");
  else booklet = "None";
  out.printf(booklet == "None" ? "%%%%!R! CMNT Booklet=OFF; EXIT;\n" : "%%%%!R! CMNT Booklet=ON; EXIT;\n");
}

}  // namespace

std::string statusPaperSize(const FilterRun &run) {
  if (const char *size = run.jobOptions.get("PageSize")) return std::string(size).substr(0, kOptionValueBytes);
  return ppdDefault(run.ppd.get(), "PageSize").substr(0, kOptionValueBytes);
}

void finishDocument(FilterRun &run) {
  const JobSettings &s = run.settings;
  if (s.covermodeCode > 0 || s.pageinsertCode >= 0 || s.transparencyinterleavingCode > 0) {
    std::string firstChunk(kChunkBytes, '\0');
    firstChunk.resize(run.spool.read(firstChunk.data(), kChunkBytes));
    runPageEngine(firstChunk, run.pageSetupText, run.settings, run.spool, run.output);
  }
  const bool status = run.policy.enabled;
  if (!status) {
    // Without status comments every line goes out unchanged: copy the bytes in blocks.
    char block[32768];
    for (size_t n; (n = run.spool.read(block, sizeof block)) > 0;) {
      stopIfCancelled();
      run.output.write(block, n);
    }
    return;
  }
  const std::string paperSize = cleanCommandValue(statusPaperSize(run));
  const std::string &copies = run.args.copies;
  // The comments of embedded documents and counted data are not the job's pages or trailer.
  DscNesting nesting;
  run.nextLine();
  while (!run.lineText.empty()) {
    if (status && !nesting.embedded() && run.lineText.find("%%PageTrailer") != std::string_view::npos) {
      run.output.printf("%%%%!R! CMNT PaperSize=%s; EXIT;\n", paperSize.c_str());
      run.output.printf(run.settings.colorMode != 0 ? "%%%%!R! CMNT Page=0,%s; EXIT;\n"
                                                    : "%%%%!R! CMNT Page=1,%s; EXIT;\n",
                        cleanCommandValue(copies).c_str());
    }
    run.writeLine();
    nesting.feed(run.lineText);
    run.nextLine();
    if (status && !nesting.embedded() && run.lineText.find("%%Pages:") != std::string_view::npos)
      writeStatusBlock(run);
  }
}

void endJob(FilterRun &run) {
  if (!run.output.flush())
    throw FatalError(std::string("ERROR: Unable to write print data: ") +
                     std::strerror(run.output.errorNumber()) + "\n");
}

void reportPages(const FilterRun &run) {
  // The scheduler counts impressions from these lines; CUPS's PostScript filter leaves the count
  // to the last filter of a queue with its own, so each page is told here once, with its copies.
  for (int page = 1; page <= run.docPages; ++page) std::fprintf(stderr, "PAGE: %d %d\n", page, run.docCopies);
}
