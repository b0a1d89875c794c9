#include "psfilter/prolog_rewrite.h"

#include "psfilter/macro_basic.h"
#include "psfilter/watermark.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// A fallback for documents that replace the page device's EndPage: a showpage that is not bound
// into a procedure still draws the watermark. WMDrawPage draws at most once a page, so the
// EndPage hook that follows through sysshowpage adds nothing; the flag is cleared here too,
// for a document whose own EndPage never reaches ours.
constexpr std::string_view kShowpageRedefinition =
    "true setglobal\n"
    "globaldict begin\n"
    "/sysshowpage {systemdict /showpage get exec} def\n"
    "/showpage{\n"
    "WMDrawPage\n"
    "sysshowpage\n"
    "userdict /WMPageDrawn false put\n"
    "}def\n"
    "end\n"
    "false setglobal\n";

bool at(const SpoolCursor &cursor, std::string_view prefix) { return cursor.line.starts_with(prefix); }

bool inProlog(const SpoolCursor &cursor) { return !cursor.line.empty() && !at(cursor, "%%EndProlog"); }

void copyAndAdvance(SpoolCursor &cursor) {
  cursor.write();
  cursor.next();
}

// One prolog line; leaves the cursor on the next line. The watermark needs no rewriting here: it
// is drawn from the page device's EndPage, which every producer's page end reaches.
void rewritePrologLine(SpoolCursor &cursor, const JobSettings &s) {
  // This application's page end restores the page's save first; SHOWPAGE puts the original
  // transfer back around the page output.
  if (at(cursor, "/ep") && s.colorMode == ColorMode::Mono && (s.brightnessMonoValue != 0 || s.contrastMonoValue != 0)) {
    cursor.output.write("/ep{pgsave restore TPDLBASE begin SHOWPAGE end}def\n");
    cursor.next();
    return;
  }
  copyAndAdvance(cursor);
}

// Whether the document names the page device's EndPage itself ("/EndPage" as a whole name, not
// "%%EndPageSetup"), which would take the place of the watermark's hook. Read with pread, so the
// rewriting pass's position in the spool stays where it is.
bool documentSetsEndPage(int fd) {
  constexpr std::string_view kName = "/EndPage";
  constexpr std::string_view kDelimiters = "()<>[]{}/%";
  std::vector<char> buf(kName.size() + 65536);
  size_t kept = 0;
  for (off_t offset = 0;;) {
    ssize_t got = pread(fd, buf.data() + kept, buf.size() - kept, offset);
    if (got <= 0) return false;
    offset += got;
    std::string_view text(buf.data(), kept + static_cast<size_t>(got));
    for (size_t hit = text.find(kName); hit != std::string_view::npos; hit = text.find(kName, hit + 1)) {
      size_t after = hit + kName.size();
      if (after == text.size()) break;  // decided with the next block
      unsigned char next = static_cast<unsigned char>(text[after]);
      if (std::isspace(next) || next == 0 || kDelimiters.find(static_cast<char>(next)) != std::string_view::npos)
        return true;
    }
    // The last bytes may begin the name; they go round again in front of the next block.
    kept = std::min(text.size(), kName.size());
    std::memmove(buf.data(), text.data() + text.size() - kept, kept);
  }
}

}  // namespace

void rewriteProlog(SpoolCursor &cursor, JobSettings &s) {
  bool watermark = s.watermark;

  // Some producers state the page count in their header dictionary.
  bool pagesSeen = false;
  for (cursor.next(); !at(cursor, "%%BeginProlog"); cursor.next()) {
    if (cursor.line.empty()) return;
    if (!pagesSeen && at(cursor, "/Pages ")) {
      int count = static_cast<int>(firstNumber(cursor.line));
      s.info.pageCount = (count == INT_MAX || count == INT_MIN) ? 0 : count;
      pagesSeen = true;
    }
    cursor.write();
  }
  if (watermark) {
    writeWatermarkProcedures(cursor.output, s);
    // A document that installs its own EndPage can take the hook's place; then only a plain
    // showpage still draws the watermark, and the log says so.
    if (cursor.host && documentSetsEndPage(cursor.spoolFd.fd))
      logText(*cursor.host, LogLevel::Warning, "The document sets its own page end procedure (EndPage); the watermark "
                                          "may be missing from its pages");
  }
  if (s.colorMode == ColorMode::Mono) writeMacroBasic(cursor.output);

  while (inProlog(cursor)) rewritePrologLine(cursor, s);
  if (cursor.line.empty()) return;

  if (watermark) cursor.output.write(kShowpageRedefinition);
  cursor.write();  // "%%EndProlog"
  for (cursor.next(); !cursor.line.empty() && !at(cursor, "%%BeginSetup"); cursor.next()) cursor.write();
}
