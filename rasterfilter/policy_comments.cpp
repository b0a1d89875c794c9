/*
 * Writes the policy status comments as a fixed run of "!R! CMNT name=value; EXIT;" commands. The
 * policy server comes first, then colour, binding, booklet, staple, punch, paper and media type.
 * Each is written only when its option is present and, for mapped options, has a listed value.
 */
#include "rasterfilter/policy_comments.h"

#include "common/escape.h"

#include <string_view>
#include <utility>

namespace {

using Mapping = std::initializer_list<std::pair<std::string_view, const char *>>;

void writeComment(PclOutput &out, const char *name, const std::string &value) {
  // Every caller passes either a cleanCommandValue result or a fixed string from a mapping.
  out.printf("!R! CMNT %s=%s; EXIT;", name, value.c_str());
}

// The comment for an option whose value is one of the listed ones; nothing otherwise.
void writeMapped(PclOutput &out, const char *name, const std::optional<std::string> &value, Mapping values) {
  if (!value) return;
  // Matching is exact and case-sensitive, and a value outside the list writes no comment.
  for (const auto &[from, to] : values)
    if (from == *value) return writeComment(out, name, to);
}

// The comment carrying an option's value in upper case.
void writeUpperCase(PclOutput &out, const char *name, const std::optional<std::string> &value) {
  if (!value) return;
  std::string upper = cleanCommandValue(*value);
  // Only ASCII a to z change, so a cleaned "a4" becomes "A4" and other bytes pass through.
  for (char &c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  writeComment(out, name, upper);
}

}  // namespace

void writeStatusComments(PclOutput &out, const PolicyLoginLines &policy, const StatusCommentOptions &o) {
  if (!policy.enabled) return;
  writeComment(out, "Jalo", cleanCommandValue(policy.server));
  // Any colour model other than exactly "RGB" is reported as BLACK_AND_WHITE.
  if (o.colorModel) writeComment(out, "Colormode", *o.colorModel == "RGB" ? "FULL_COLOR" : "BLACK_AND_WHITE");
  writeMapped(out, "Binding", o.duplex, {{"None", "SIMPLEX"}, {"DuplexTumble", "TOP"}, {"DuplexNoTumble", "LEFT_RIGHT"}});
  writeMapped(out, "Booklet", o.booklet, {{"None", "OFF"}, {"Left", "LEFT_EDGE"}, {"Right", "RIGHT_EDGE"}});
  // Center and BookletStitch both report BOOKLET.
  writeMapped(out, "Staple", o.staple,
              {{"Off", "OFF"}, {"Center", "BOOKLET"}, {"Front", "UPPER_LEFT"}, {"Rear", "UPPER_RIGHT"},
               {"BookletStitch", "BOOKLET"}});
  writeMapped(out, "Punch", o.punch,
              {{"None", "OFF"}, {"2Hole", "TWO"}, {"2HoleEUR", "TWO"}, {"3Hole", "THREE"}, {"4Hole", "FOUR"}});
  writeUpperCase(out, "Paper", o.pageSize);
  writeUpperCase(out, "MediaType", o.mediaType);
}
