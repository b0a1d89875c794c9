/*
 * Rewrites outside values so a target syntax reads them only as data: each function makes one pass
 * over the bytes and drops, prefixes or hex-shows the ones that syntax would take as structure.
 * postScriptNumbers instead refuses the whole value unless every blank-separated token passes
 * isNumber.
 */
#include "common/escape.h"

#include <algorithm>

namespace {

// Takes an unsigned char so bytes of 0x80 and up, such as UTF-8, are never counted as control
// bytes.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// One number: an optional sign, then digits with at most one decimal point, at least one digit.
bool isNumber(std::string_view token) {
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : token) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else return false;
  }
  // A sign alone, "." or "-." has no digit and is refused; "1.2.3" fails at its second point.
  return digit;
}

}  // namespace

std::string quoteForPjl(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value)
    if (c != '"' && !isControl(c)) out.push_back(static_cast<char>(c));
  return out;
}

std::string escapePostScript(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (char c : value) {
    if (c == '\\' || c == '(' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> postScriptNumbers(std::string_view value) {
  constexpr std::string_view kBlanks = " \t\r";
  std::string out;
  for (size_t at = value.find_first_not_of(kBlanks); at != std::string_view::npos;
       at = value.find_first_not_of(kBlanks, at)) {
    // find_first_of gives npos for the last token, and min turns that into the value's end. Line
    // feeds are not blanks, so "1\n2" is one token and is refused.
    size_t end = std::min(value.find_first_of(kBlanks, at), value.size());
    std::string_view token = value.substr(at, end - at);
    if (!isNumber(token)) return std::nullopt;
    if (!out.empty()) out.push_back(' ');
    out.append(token);
    at = end;
  }
  // An empty value, or one of only blanks, has no numbers and is refused too; " 1\t-2.5 " gives "1
  // -2.5".
  if (out.empty()) return std::nullopt;
  return out;
}

std::string cleanCommentValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value)
    if (!isControl(c)) out.push_back(static_cast<char>(c));
  return out;
}

std::string cleanCommandValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value)
    if (c != ';' && !isControl(c)) out.push_back(static_cast<char>(c));
  return out;
}

std::string escapeForLog(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (isControl(c)) {
      out += "\\x";
      // The high and low nibbles index the lowercase digits, so byte 0x1B becomes "\x1b".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}
