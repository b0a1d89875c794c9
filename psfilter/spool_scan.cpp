#include "psfilter/spool_scan.h"

#include "common/fatal.h"
#include "common/job_cancel.h"
#include "psfilter/uel_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kFeatureLineBytes = 1023;
constexpr size_t kFeatureWordBytes = 255;

// "%%BeginFeature: *Name Value\n": the request is added unless the job already carries Name.
void collectFeature(CupsOptions &jobOptions, std::string_view line) {
  if (line.size() > kFeatureLineBytes) return;
  std::string_view rest(line);
  size_t star = rest.find('*');
  if (star == std::string_view::npos) return;
  rest.remove_prefix(star + 1);
  size_t blank = rest.find(' ');
  std::string_view name = rest.substr(0, blank);
  if (name.empty() || name.size() > kFeatureWordBytes || blank == std::string_view::npos) return;
  rest.remove_prefix(blank);
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  rest.remove_prefix(start);
  std::string_view value = rest.substr(0, rest.find(' '));
  // The line end, when the value ends the line (LF, CR or both); nothing else is cut.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  if (value.size() > kFeatureWordBytes) return;
  if (value.empty()) return;
  std::string key(name);
  if (!jobOptions.get(key.c_str())) jobOptions.add(key.c_str(), std::string(value).c_str());
}

}  // namespace

void FirstScan::examine(std::string_view line, CupsOptions &jobOptions, DocumentFacts &document) {
  if (done) return;
  // Only comment lines say anything here; the others just move the nesting on.
  if (line.empty() || line[0] != '%') {
    nesting.feedLine(line);
    return;
  }
  const bool own = !nesting.embedded();
  nesting.feedLine(line);
  if (!own) return;
  if (!inSetup) {
    inSetup = line == "%%BeginSetup\n";
    return;
  }
  if (line.starts_with("%%EndSetup")) setupEnded = true;
  if (line.starts_with("%%BeginFeature:")) {
    collectFeature(jobOptions, line);
  } else if (line.starts_with("%%Pages:")) {
    int count = 0;
    for (size_t i = 9, digits = 0; i < line.size() && digits < 5 && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
      count = count * 10 + (line[i] - '0');
    document.pageCount = count;
  } else if (!setupEnded && line.starts_with("%RBIBeginNonPPDFeature: *NumCopies ")) {
    // The copies CUPS's PostScript filter leaves to the printer (it writes the pages once); it
    // writes them into the setup section, so a page cannot change what the job is counted as.
    int copies = 0;
    for (size_t i = 35; i < line.size() && line[i] >= '0' && line[i] <= '9' && copies < 100000; ++i)
      copies = copies * 10 + (line[i] - '0');
    if (copies > 0) document.copies = copies;
  } else if (line.starts_with("%%Page:")) {
    ++document.pages;
    // A zero-terminated copy on the heap: a line buffer on the stack would cost every line
    // of the scan its stack probe.
    const std::string text(line);
    int label = 0, ordinal = 0;
    if (std::sscanf(text.c_str(), "%%%%Page: %d %d\n", &label, &ordinal) == 2 && ordinal == 1)
      document.firstPageLabel = label;
  }
  if (line == "%%EOF\n") done = true;
}

void rescanForVoidClaims(int fd, uint64_t size, const std::vector<uint64_t> &open, CupsOptions &jobOptions,
                         DocumentFacts &document) {
  // Each pass voids at least one more claim; a document built to need many more passes is
  // judged by what the last one found.
  constexpr int kPasses = 8;
  DscClaims claims;
  claims.dataEnd = size;
  std::vector<uint64_t> found = open;
  for (int pass = 0; pass < kPasses && !found.empty(); ++pass) {
    claims.falseOpenings.insert(claims.falseOpenings.end(), found.begin(), found.end());
    std::sort(claims.falseOpenings.begin(), claims.falseOpenings.end());
    claims.falseOpenings.erase(std::unique(claims.falseOpenings.begin(), claims.falseOpenings.end()),
                               claims.falseOpenings.end());
    if (lseek(fd, 0, SEEK_SET) != 0)
      throw FatalError(std::string("ERROR: Unable to rewind spool file: ") + std::strerror(errno) + "\n");
    LineReader spool(fd);
    spool.stopWhen(jobCancelled);
    FirstScan scan(&claims);
    DocumentFacts facts;
    for (std::string_view line = spool.next(); !line.empty(); line = spool.next()) scan.examine(line, jobOptions, facts);
    stopIfCancelled();
    if (spool.failed()) throw FatalError("ERROR: Unable to read spool file\n");
    document = facts;
    found = scan.nesting.unfinishedClaims();
  }
  document.claims = std::move(claims);
}

void spoolAndScan(int inputFd, SpoolCursor &cursor, CupsOptions &jobOptions, DocumentFacts &document) {
  char path[1024];
  int fd = cupsTempFd(path, sizeof path);
  if (fd < 0)
    throw FatalError(std::string("ERROR: Unable to create spool file: ") + std::strerror(errno) + "\n");
  cursor.spoolFd = FileDescriptor(fd);
  cursor.spoolFile.path = path;
  fcntl(fd, F_SETFD, FD_CLOEXEC);

  LineReader input(inputFd);
  input.stopWhen(jobCancelled);
  FdWriter spoolWriter(fd);
  FirstScan scan;
  UelGuard uel;
  std::string scratch;
  bool body = false;
  // The reader asks about cancellation before each of its reads, so the loop need not.
  for (std::string_view line = input.next(); !line.empty(); line = input.next()) {
    body = body || line.starts_with("%!PS-Adobe");
    spoolWriter.write(uel.piece(line, body, scratch));
    const bool own = !scan.nesting.embedded();
    scan.examine(line, jobOptions, document);
    if (body && own && line.starts_with("%%EOF") && line.find_first_not_of("\r\n", 5) == std::string_view::npos)
      uel.documentEnded();
  }
  stopIfCancelled();
  bool written = spoolWriter.flush();
  int writeErrno = spoolWriter.errorNumber();
  // The job-control end after the document's last "%%EOF" keeps its universal exits.
  for (uint64_t at : uel.restore()) {
    if (written && pwrite(fd, "\x1b", 1, static_cast<off_t>(at)) != 1) {
      written = false;
      writeErrno = errno;
    }
  }
  if (uel.neutralised() > 0)
    std::fputs("WARNING: The document holds printer job-control escapes (UEL) in its body; they were made "
               "harmless\n", stderr);
  if (input.failed())
    throw FatalError("ERROR: Unable to read print data\n");
  if (!written)
    throw FatalError(std::string("ERROR: Unable to write spool file: ") + std::strerror(writeErrno) + "\n");

  // The output pass rereads the spool through the descriptor that wrote it: in a temporary
  // directory others can write, the name may by now stand for someone else's file.
  if (const std::vector<uint64_t> open = scan.nesting.unfinishedClaims(); !open.empty()) {
    struct stat st;
    if (fstat(fd, &st) != 0)
      throw FatalError(std::string("ERROR: Unable to read spool file: ") + std::strerror(errno) + "\n");
    rescanForVoidClaims(fd, static_cast<uint64_t>(st.st_size), open, jobOptions, document);
  }
  if (lseek(fd, 0, SEEK_SET) != 0)
    throw FatalError(std::string("ERROR: Unable to rewind spool file: ") + std::strerror(errno) + "\n");
  cursor.spool.reset(fd);
}
