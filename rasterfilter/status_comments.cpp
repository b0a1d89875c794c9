/*
 * Writes the policy status comments into the job, each as "!R! CMNT name=value; EXIT;". Nothing is
 * written unless policy checking is enabled. The server comes first, then the colour, binding,
 * booklet, staple, punch, paper and media comments in a fixed order, each only when its job option
 * is present and, for mapped ones, listed.
 */
#include "rasterfilter/status_comments.h"

#include "common/escape.h"

#include <string_view>
#include <utility>

namespace {

using Mapping = std::initializer_list<std::pair<std::string_view, const char *>>;

void writeComment(RasterRun &run, const char *name, const std::string &value) {
  // The value goes out as given, so callers pass it through cleanCommandValue or use a fixed
  // mapped string.
  run.out.printf("!R! CMNT %s=%s; EXIT;", name, value.c_str());
}

// The comment for an option whose value is one of the listed ones; nothing otherwise.
void writeMapped(RasterRun &run, const char *name, const char *option, Mapping values) {
  const char *value = run.jobOptions.get(option);
  if (!value) return;
  // An unlisted value, such as a Duplex choice not in the table, writes no comment at all.
  for (const auto &[from, to] : values)
    if (from == value) return writeComment(run, name, to);
}

// The comment carrying an option's value in upper case.
void writeUpperCase(RasterRun &run, const char *name, const char *option) {
  const char *value = run.jobOptions.get(option);
  if (!value) return;
  std::string upper = cleanCommandValue(value);
  for (char &c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  writeComment(run, name, upper);
}

}  // namespace

void writeStatusComments(RasterRun &run) {
  // Without an enabled policy, the job carries no status comments at all.
  if (!run.policy.enabled) return;
  writeComment(run, "Jalo", cleanCommandValue(run.policy.server));
  if (const char *model = run.jobOptions.get("ColorModel"))
    writeComment(run, "Colormode", std::string_view(model) == "RGB" ? "FULL_COLOR" : "BLACK_AND_WHITE");
  writeMapped(run, "Binding", "Duplex",
              {{"None", "SIMPLEX"}, {"DuplexTumble", "TOP"}, {"DuplexNoTumble", "LEFT_RIGHT"}});
  writeMapped(run, "Booklet", "Booklet", {{"None", "OFF"}, {"Left", "LEFT_EDGE"}, {"Right", "RIGHT_EDGE"}});
  writeMapped(run, "Staple", "Staple",
              {{"Off", "OFF"}, {"Center", "BOOKLET"}, {"Front", "UPPER_LEFT"}, {"Rear", "UPPER_RIGHT"},
               {"BookletStitch", "BOOKLET"}});
  writeMapped(run, "Punch", "Punch",
              {{"None", "OFF"}, {"2Hole", "TWO"}, {"2HoleEUR", "TWO"}, {"3Hole", "THREE"}, {"4Hole", "FOUR"}});
  writeUpperCase(run, "Paper", "PageSize");
  writeUpperCase(run, "MediaType", "MediaType");
}
