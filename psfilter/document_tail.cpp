#include "psfilter/document_tail.h"

#include "common/escape.h"
#include "common/fatal.h"
#include "common/job_host.h"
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

bool jobOrPpdHas(const JobContext &job, const char *keyword) {
  return job.jobOptions.get(keyword) || (job.ppd && ppdFindOption(job.ppd.get(), keyword));
}

void writeStatusBlock(FdWriter &out, const JobContext &job) {
  const JobSettings &s = job.settings;
  if (s.colorMode == 1) out.printf("%%%%!R! CMNT Color=%d, Mono=0;  EXIT;\n", s.info().pageCount);
  else out.printf("%%%%!R! CMNT Color=0, Mono=%d;  EXIT;\n", s.info().pageCount);
  out.printf("%%%%!R! CMNT Jalo=%s:%s; EXIT;\n", cleanCommandValue(job.policy.server).c_str(),
             cleanCommandValue(job.policy.port).c_str());
  out.printf(s.duplexNum == 1 || s.duplexNum == 2 ? "%%%%!R! CMNT Duplex=DUPLEX; EXIT;\n"
                                                  : "%%%%!R! CMNT Duplex=SIMPLEX; EXIT;\n");
  out.printf(s.colorMode == 1 ? "%%%%!R! CMNT Colormode=FULL_COLOR; EXIT;\n"
                              : "%%%%!R! CMNT Colormode=BLACK_AND_WHITE; EXIT;\n");
  out.printf("%%%%!R! CMNT Binding=LEFT_RIGHT; EXIT;\n");
  out.printf(jobOrPpdHas(job, "Stpl") ? "%%%%!R! CMNT Staple=ON; EXIT;\n" : "%%%%!R! CMNT Staple=OFF; EXIT;\n");
  if (jobOrPpdHas(job, "Pnch")) out.printf("%%%%!R! CMNT Punch=ON; EXIT;\n");
  std::string booklet;
  if (const char *value = job.jobOptions.get("TCBooklet")) booklet = std::string(value).substr(0, kOptionValueBytes);
  else if (job.ppd && ppdFindOption(job.ppd.get(), "TCBooklet")) booklet = ppdDefault(job.ppd.get(), "TCBooklet");
  else booklet = "None";
  out.printf(booklet == "None" ? "%%%%!R! CMNT Booklet=OFF; EXIT;\n" : "%%%%!R! CMNT Booklet=ON; EXIT;\n");
}

}  // namespace

std::string statusPaperSize(const JobContext &job) {
  if (const char *size = job.jobOptions.get("PageSize")) return std::string(size).substr(0, kOptionValueBytes);
  return ppdDefault(job.ppd.get(), "PageSize").substr(0, kOptionValueBytes);
}

void finishDocument(SpoolCursor &cursor, JobContext &job) {
  const JobSettings &s = job.settings;
  if (s.covermodeCode > 0 || s.pageinsertCode >= 0 || s.transparencyinterleavingCode > 0) {
    std::string firstChunk(kChunkBytes, '\0');
    firstChunk.resize(cursor.spool.read(firstChunk.data(), kChunkBytes));
    runPageEngine(firstChunk, job.pageSetupText, job.settings, cursor.spool, cursor.output, &job.host);
  }
  const bool status = job.policy.enabled;
  if (!status) {
    // Without status comments every line goes out unchanged: copy the bytes in blocks.
    char block[32768];
    for (size_t n; (n = cursor.spool.read(block, sizeof block)) > 0;) {
      stopIfCancelled(job.host);
      cursor.output.write(block, n);
    }
    return;
  }
  const std::string paperSize = cleanCommandValue(statusPaperSize(job));
  const std::string &copies = job.args.copies;
  // The comments of embedded documents and counted data are not the job's pages or trailer.
  DscNesting nesting;
  cursor.next();
  while (!cursor.line.empty()) {
    if (status && !nesting.embedded() && cursor.line.find("%%PageTrailer") != std::string_view::npos) {
      cursor.output.printf("%%%%!R! CMNT PaperSize=%s; EXIT;\n", paperSize.c_str());
      cursor.output.printf(job.settings.colorMode != 0 ? "%%%%!R! CMNT Page=0,%s; EXIT;\n"
                                                    : "%%%%!R! CMNT Page=1,%s; EXIT;\n",
                        cleanCommandValue(copies).c_str());
    }
    cursor.write();
    nesting.feedLine(cursor.line);
    cursor.next();
    if (status && !nesting.embedded() && cursor.line.find("%%Pages:") != std::string_view::npos)
      writeStatusBlock(cursor.output, job);
  }
}

void endJob(FdWriter &output) {
  if (!output.flush())
    throw FatalError(std::string("ERROR: Unable to write print data: ") +
                     std::strerror(output.errorNumber()) + "\n");
}

void reportPages(const DocumentFacts &document, const JobHost &host) {
  // The scheduler counts impressions from these lines; CUPS's PostScript filter leaves the count
  // to the last filter of a queue with its own, so each page is told here once, with its copies.
  for (int page = 1; page <= document.pages; ++page) logLine(host, LogLevel::Page, "%d %d", page, document.copies);
}
