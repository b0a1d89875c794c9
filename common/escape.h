// The one escaping layer: every outside value that goes into PJL, PostScript, a "!R!" command or
// a status line on standard error passes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// For a PJL double-quoted string: drops double quotes and control bytes (below 0x20 and 0x7F).
// Other bytes, UTF-8 included, stay.
std::string quoteForPjl(std::string_view value);

// For a PostScript string literal: backslash, "(" and ")" get a backslash in front.
std::string escapePostScript(std::string_view value);

// For a value written as PostScript numbers outside a string (inside "[...]"): the numbers
// (each an optional sign, then digits with at most one decimal point) joined by single blanks,
// when the value is one or more of them separated by blanks, tabs or CRs; none otherwise. Any
// other token, even without delimiters, would be run as a name ("quit").
std::optional<std::string> postScriptNumbers(std::string_view value);

// For the value of a DSC comment line ("%%Title: "): drops control bytes (below 0x20 and 0x7F),
// so the value can neither end the comment and start a line of its own nor carry an escape.
std::string cleanCommentValue(std::string_view value);

// For a value inside a "!R!" command: drops ";" and control bytes, which would end or split it.
std::string cleanCommandValue(std::string_view value);

// For a value inside a line on standard error, which the scheduler reads as one message per
// line: control bytes (below 0x20 and 0x7F) are shown as "\xNN", so the value can neither end
// the line nor start a message of its own. Other bytes stay.
std::string escapeForLog(std::string_view value);
