#include "psfilter/spool_scan.h"

#include "common/fatal.h"
#include "common/job_host.h"
#include "psfilter/uel_guard.h"

#include <algorithm>
#include <cctype>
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

// What follows the document's last "%%EOF": normally the job-control end the scheduler's
// PostScript filter appends, but anyone can send a document straight to this filter.
struct AfterDocument {
  bool seen = false;          // a "%%EOF" of the document has been passed
  uint64_t start = 0;         // spool offset right after it
  bool jobControl = true;     // nothing but universal exits, PJL lines and blanks since
  bool closesJob = false;     // a universal exit among them
  bool unusual = false;       // a PJL line other than the usual end of a job among them

  void ended(uint64_t at) { *this = AfterDocument{true, at}; }
  void feed(std::string_view line) {
    if (!seen) return;
    constexpr std::string_view kUel = "\x1b%-12345X";
    std::string_view rest = line;
    while (!rest.empty() && kUel.starts_with(rest.substr(0, kUel.size()))) {
      closesJob = true;
      rest.remove_prefix(std::min(rest.size(), kUel.size()));
    }
    if (rest.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    if (!rest.starts_with("@PJL")) {
      jobControl = false;
      return;
    }
    rest.remove_prefix(4);
    if (rest.find_first_not_of(" \t\r\n") != std::string_view::npos && !rest.starts_with(" EOJ") &&
        !rest.starts_with(" RDYMSG"))
      unusual = true;
  }
};

}  // namespace

namespace {

// A copy count the document's own code asks of the printer: "/NumCopies N" (setpagedevice) or
// "/#copies N" with N written out; 0 when the line has none. (A request the code computes, or
// one cut by a line longer than a piece, is not seen.)
int copyRequest(std::string_view line) {
  int copies = 0;
  for (std::string_view key : {std::string_view("/NumCopies"), std::string_view("/#copies")}) {
    for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
      size_t i = line.find_first_not_of(" \t\r\n", at + key.size());
      int value = 0;
      for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 100000; ++i) value = value * 10 + (line[i] - '0');
      if (value > 0 && (i == line.size() || !std::isalnum(static_cast<unsigned char>(line[i])))) copies = value;
    }
  }
  return copies;
}

// Requests kept apart; past these, the last one takes the later pages' requests.
constexpr size_t kMaxCopyChanges = 4096;

}  // namespace

void FirstScan::noteCopies(std::string_view line, DocumentFacts &document) {
  // CUPS's own code for the copies of its comment, counted by the comment.
  if (inCopyFeature) return;
  const int copies = copyRequest(line);
  if (copies == 0) return;
  // Asked in the setup, the copies hold for every page; in a page, from that page on.
  if (!setupEnded) {
    document.copies = copies;
  } else if (document.copyChanges.size() < kMaxCopyChanges) {
    document.copyChanges.push_back({std::max(document.pages, 1), copies});
  } else {
    document.copyChanges.back().copies = copies;
  }
}

void FirstScan::examine(std::string_view line, CupsOptions &jobOptions, DocumentFacts &document) {
  if (done) return;
  // Only comment lines say anything here; the others just move the nesting on (and may ask for
  // copies).
  if (line.empty() || line[0] != '%') {
    const bool own = !nesting.embedded();
    nesting.feedLine(line);
    if (own && inSetup && !line.empty()) noteCopies(line, document);
    return;
  }
  const bool own = !nesting.embedded();
  const bool ownData = !own && nesting.inOwnData();
  nesting.feedLine(line);
  if (!own) {
    // Pages in the document's own counted data print all the same: they count for the
    // scheduler, though the sheets and page comments of the job never go there.
    if (ownData && inSetup && line.starts_with("%%Page:")) ++document.pagesInData;
    return;
  }
  if (!inSetup) {
    inSetup = line == "%%BeginSetup\n";
    return;
  }
  if (line.starts_with("%%EndSetup")) setupEnded = true;
  if (setupEnded || line.starts_with("%RBIEndNonPPDFeature")) inCopyFeature = false;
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
    inCopyFeature = true;
    return;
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
                         DocumentFacts &document, const JobHost &host) {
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
    spool.stopWhen([&host] { return jobCancelled(host); });
    FirstScan scan(&claims);
    DocumentFacts facts;
    for (std::string_view line = spool.next(); !line.empty(); line = spool.next()) scan.examine(line, jobOptions, facts);
    stopIfCancelled(host);
    if (spool.failed()) throw FatalError("ERROR: Unable to read spool file\n");
    document = facts;
    found = scan.nesting.unfinishedClaims();
  }
  document.claims = std::move(claims);
}

void spoolAndScan(int inputFd, SpoolCursor &cursor, CupsOptions &jobOptions, DocumentFacts &document) {
  const JobHost host = cursor.host ? *cursor.host : cupsProgramHost();
  std::string path;
  int fd = makeJobTempFile(host, path);
  if (fd < 0)
    throw FatalError(std::string("ERROR: Unable to create spool file: ") + std::strerror(errno) + "\n");
  cursor.spoolFd = FileDescriptor(fd);
  cursor.spoolFile.path = path;

  LineReader input(inputFd);
  input.stopWhen([&host] { return jobCancelled(host); });
  FdWriter spoolWriter(fd);
  FirstScan scan;
  UelGuard uel;
  AfterDocument after;
  std::string scratch;
  bool body = false;
  uint64_t written = 0;
  // The reader asks about cancellation before each of its reads, so the loop need not.
  for (std::string_view line = input.next(); !line.empty(); line = input.next()) {
    body = body || line.starts_with("%!PS-Adobe");
    spoolWriter.write(uel.piece(line, scratch));
    written += line.size();
    after.feed(line);
    const bool own = !scan.nesting.embedded();
    scan.examine(line, jobOptions, document);
    if (body && own && line.starts_with("%%EOF") && line.find_first_not_of("\r\n", 5) == std::string_view::npos) {
      uel.documentEnded();
      after.ended(written);
    }
  }
  stopIfCancelled(host);
  bool flushed = spoolWriter.flush();
  int writeErrno = spoolWriter.errorNumber();
  // Job control alone after the document goes; the filter ends the printer job itself when the
  // input did. Anything else stays as the printer's PostScript reads it, its escapes blanked.
  const bool dropTail = after.seen && after.jobControl && after.start < written;
  if (flushed && dropTail && ftruncate(fd, static_cast<off_t>(after.start)) != 0) {
    flushed = false;
    writeErrno = errno;
  }
  document.closesJob = after.closesJob;
  if (uel.inDocument() > 0 || (!dropTail && uel.afterEnd() > 0))
    logText(host, LogLevel::Warning,
            "The document holds printer job-control escapes (UEL) in its body; they were made harmless");
  if (dropTail && after.unusual)
    logText(host, LogLevel::Warning, "Printer job-control commands after the document's end were dropped");
  if (input.failed())
    throw FatalError("ERROR: Unable to read print data\n");
  if (!flushed)
    throw FatalError(std::string("ERROR: Unable to write spool file: ") + std::strerror(writeErrno) + "\n");

  // The output pass rereads the spool through the descriptor that wrote it: in a temporary
  // directory others can write, the name may by now stand for someone else's file.
  if (const std::vector<uint64_t> open = scan.nesting.unfinishedClaims(); !open.empty()) {
    struct stat st;
    if (fstat(fd, &st) != 0)
      throw FatalError(std::string("ERROR: Unable to read spool file: ") + std::strerror(errno) + "\n");
    rescanForVoidClaims(fd, static_cast<uint64_t>(st.st_size), open, jobOptions, document, host);
  }
  if (lseek(fd, 0, SEEK_SET) != 0)
    throw FatalError(std::string("ERROR: Unable to rewind spool file: ") + std::strerror(errno) + "\n");
  cursor.spool.reset(fd);
}
