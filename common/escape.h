// The one escaping layer: every outside value that goes into PJL, PostScript, a "!R!" command or
// a status line on standard error passes through here.
#pragma once

#include <string>
#include <string_view>

// For a PJL double-quoted string: drops double quotes and control bytes (below 0x20 and 0x7F).
// Other bytes, UTF-8 included, stay.
std::string quoteForPjl(std::string_view value);

// For a PostScript string literal: backslash, "(" and ")" get a backslash in front.
std::string escapePostScript(std::string_view value);

// For a value written as PostScript tokens outside a string (inside "[...]"): drops the
// delimiters ()<>[]{}/% and control bytes, which could end the construct or start another.
std::string cleanPostScriptTokens(std::string_view value);

// For a value inside a "!R!" command: drops ";" and control bytes, which would end or split it.
std::string cleanCommandValue(std::string_view value);

// For a value inside a line on standard error, which the scheduler reads as one message per
// line: control bytes (below 0x20 and 0x7F) are shown as "\xNN", so the value can neither end
// the line nor start a message of its own. Other bytes stay.
std::string escapeForLog(std::string_view value);
