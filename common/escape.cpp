#include "common/escape.h"

namespace {
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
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

std::string cleanPostScriptTokens(std::string_view value) {
  constexpr std::string_view kDelimiters = "()<>[]{}/%";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value)
    if (!isControl(c) && kDelimiters.find(static_cast<char>(c)) == std::string_view::npos)
      out.push_back(static_cast<char>(c));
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
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}
