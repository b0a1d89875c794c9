#include "psfilter/document_tail.h"

#include "common/fatal.h"
#include "common/job_host.h"
#include "psfilter/dsc_nesting.h"
#include "psfilter/page_engine.h"
#include "psfilter/status_comments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The end of the printer job the header opened, as the PPD's "JCLEnd" has it.
constexpr std::string_view kJobEnd = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X";

void writeRest(SpoolCursor &cursor, FilterJobState &job) {
  const JobSettings &s = job.settings;
  // The status comments go out on either way, at the job's own page trailers and page count.
  const bool status = job.policy.enabled;
  const StatusComments comments = status ? buildStatusComments(job) : StatusComments{};
  if (s.covermodeCode > 0 || s.inserts.has_value() || s.interleave != Interleave::None) {
    std::string firstChunk(kChunkBytes, '\0');
    firstChunk.resize(cursor.spool.read(firstChunk.data(), kChunkBytes));
    job.document.addedPages = runPageEngine(firstChunk, job.pageSetupText, job.settings, cursor.spool, cursor.output,
                                            &job.document.claims, status ? &comments : nullptr, &job.host);
  }
  if (!status) {
    // Without status comments every line goes out unchanged: copy the bytes in blocks.
    char block[32768];
    for (size_t n; (n = cursor.spool.read(block, sizeof block)) > 0;) {
      stopIfCancelled(job.host);
      cursor.output.write(block, n);
    }
    return;
  }
  // The comments of embedded documents and counted data are not the job's pages or trailer.
  DscNesting nesting(&job.document.claims, cursor.spool.position());
  cursor.next();
  while (!cursor.line.empty()) {
    if (!nesting.embedded() && cursor.line.find("%%PageTrailer") != std::string_view::npos)
      cursor.output.write(comments.beforePageTrailer);
    cursor.write();
    nesting.feedLine(cursor.line);
    cursor.next();
    if (!nesting.embedded() && cursor.line.find("%%Pages:") != std::string_view::npos)
      cursor.output.write(comments.beforePages);
  }
}

}  // namespace

void finishDocument(SpoolCursor &cursor, FilterJobState &job) {
  writeRest(cursor, job);
  if (job.document.closesJob) cursor.output.write(kJobEnd);
}

void endJob(FdWriter &output) {
  if (!output.flush())
    throw FatalError(std::string("ERROR: Unable to write print data: ") +
                     std::strerror(output.errorNumber()) + "\n");
}

void reportPages(const DocumentFacts &document, const JobHost &host) {
  // The scheduler counts impressions from these lines; CUPS's PostScript filter leaves the count
  // to the last filter of a queue with its own, so each page is told here once, with its copies.
  // The sheets the filter adds print pages of their own, which count as well.
  const long total = static_cast<long>(document.pages) + document.pagesInData + document.addedPages;
  if (document.pagesInData > 0)
    logLine(host, LogLevel::Info, "%d pages inside the document's counted data are counted as printed pages",
            document.pagesInData);
  size_t change = 0;
  int copies = document.copies;
  for (long page = 1; page <= total; ++page) {
    for (; change < document.copyChanges.size() && document.copyChanges[change].from <= page; ++change)
      copies = document.copyChanges[change].copies;
    logLine(host, LogLevel::Page, "%ld %d", page, copies);
  }
}
