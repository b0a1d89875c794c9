/*
 * Builds a job's printer status comment texts and splices them into the outgoing document chunk by
 * chunk. buildStatusComments draws on the job's settings, its options and the PPD to make one text
 * for page trailers and one for the page count line. insertStatusComments finds the line starts in
 * each chunk, checks the matching search view for either keyword, and inserts the text into both
 * the chunk and the view, so the two stay aligned. StatusLines carries line state between chunks,
 * so chunks must be passed in order with the same StatusLines.
 */
#include "psfilter/status_comments.h"

#include "common/escape.h"
#include "common/ppd_keywords.h"

#include <cstring>

namespace {

// Option values are cut to this many bytes with substr.
constexpr size_t kOptionValueBytes = 255;
constexpr std::string_view kPageTrailer = "%%PageTrailer";
constexpr std::string_view kPages = "%%Pages:";

// Empty when there is no PPD or it lacks the option.
std::string ppdDefault(ppd_file_t *ppd, const char *keyword) {
  if (!ppd) return {};
  ppd_option_t *option = ppdFindOption(ppd, keyword);
  return option ? std::string(option->defchoice) : std::string();
}

// True when the job sets the keyword or the PPD offers the option, whatever value either holds.
bool jobOrPpdHas(const FilterJobState &job, const char *keyword) {
  return job.jobOptions.get(keyword) || (job.ppd && ppdFindOption(job.ppd.get(), keyword));
}

std::string statusBlock(const FilterJobState &job) {
  const JobSettings &s = job.settings;
  const std::string count = std::to_string(s.info.pageCount);
  // For example, a colour job of 3 pages gives "Color=3, Mono=0".
  std::string out = s.colorMode == ColorMode::Color ? "%%!R! CMNT Color=" + count + ", Mono=0;  EXIT;\n"
                                     : "%%!R! CMNT Color=0, Mono=" + count + ";  EXIT;\n";
  out += "%%!R! CMNT Jalo=" + cleanCommandValue(job.policy.server) + ":" + cleanCommandValue(job.policy.port) +
         "; EXIT;\n";
  out += s.twoSided() ? "%%!R! CMNT Duplex=DUPLEX; EXIT;\n" : "%%!R! CMNT Duplex=SIMPLEX; EXIT;\n";
  out += s.colorMode == ColorMode::Color ? "%%!R! CMNT Colormode=FULL_COLOR; EXIT;\n" : "%%!R! CMNT Colormode=BLACK_AND_WHITE; EXIT;\n";
  out += "%%!R! CMNT Binding=LEFT_RIGHT; EXIT;\n";
  out += jobOrPpdHas(job, ppdkey::kStaple) ? "%%!R! CMNT Staple=ON; EXIT;\n" : "%%!R! CMNT Staple=OFF; EXIT;\n";
  if (jobOrPpdHas(job, ppdkey::kPunch)) out += "%%!R! CMNT Punch=ON; EXIT;\n";
  std::string booklet;
  if (const char *value = job.jobOptions.get(ppdkey::kBooklet)) booklet = std::string(value).substr(0, kOptionValueBytes);
  else if (job.ppd && ppdFindOption(job.ppd.get(), ppdkey::kBooklet)) booklet = ppdDefault(job.ppd.get(), ppdkey::kBooklet);
  else booklet = "None";
  // Any value other than exactly "None" turns booklet on.
  out += booklet == "None" ? "%%!R! CMNT Booklet=OFF; EXIT;\n" : "%%!R! CMNT Booklet=ON; EXIT;\n";
  return out;
}

// The paper size: the job's "PageSize", else the PPD's default.
std::string paperSize(const FilterJobState &job) {
  if (const char *size = job.jobOptions.get("PageSize")) return std::string(size).substr(0, kOptionValueBytes);
  return ppdDefault(job.ppd.get(), "PageSize").substr(0, kOptionValueBytes);
}

}  // namespace

StatusComments buildStatusComments(const FilterJobState &job) {
  StatusComments c;
  c.beforePageTrailer = "%%!R! CMNT PaperSize=" + cleanCommandValue(paperSize(job)) + "; EXIT;\n" +
                        (job.settings.colorMode != ColorMode::Mono ? "%%!R! CMNT Page=0," : "%%!R! CMNT Page=1,") +
                        cleanCommandValue(job.args.copies) + "; EXIT;\n";
  c.beforePages = statusBlock(job);
  return c;
}

std::vector<std::pair<size_t, size_t>> insertStatusComments(std::string &text, std::string &view,
                                                            std::string_view ahead, const StatusComments &comments,
                                                            StatusLines &lines) {
  std::vector<size_t> starts;
  const size_t n = text.size();
  if (n == 0) return {};
  // Offset 0 starts a line only if the last chunk ended one, unless that chunk ended with CR and
  // this one opens with its LF.
  if (lines.lineStart && !(lines.afterCR && text[0] == '\n')) starts.push_back(0);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    // A CR followed by LF is skipped so the LF marks the end, and a CR ending the chunk counts as
    // a line end.
    if (c == '\n' || (c == '\r' && (i + 1 >= n || text[i + 1] != '\n'))) {
      // A line end on the last byte records no start here; lineStart carries it to the next chunk.
      if (i + 1 < n) starts.push_back(i + 1);
    }
  }
  lines.lineStart = text[n - 1] == '\n' || text[n - 1] == '\r';
  lines.afterCR = text[n - 1] == '\r';

  std::vector<std::pair<size_t, size_t>> placed;
  size_t shift = 0;
  for (size_t start : starts) {
    // The starts are offsets in the chunk before insertion, and each earlier insertion moves later
    // lines by its length.
    const size_t at = start + shift;
    std::string window = view.substr(at, kPageTrailer.size());
    // For a line starting 5 bytes before the view's end, ahead supplies the other 8 of the 13
    // bytes of "%%PageTrailer".
    if (window.size() < kPageTrailer.size()) window += ahead.substr(0, kPageTrailer.size() - window.size());
    const std::string *piece = nullptr;
    if (window.starts_with(kPageTrailer)) piece = &comments.beforePageTrailer;
    else if (window.starts_with(kPages)) piece = &comments.beforePages;
    if (!piece || piece->empty()) continue;
    text.insert(at, *piece);
    // The zero bytes keep view offsets equal to text offsets and cannot match a keyword on later
    // searches.
    view.insert(at, std::string(piece->size(), '\0'));
    placed.emplace_back(at, piece->size());
    shift += piece->size();
  }
  return placed;
}
