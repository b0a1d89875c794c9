#include "rasterfilter/option_text.h"

#include "common/handles.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string readOptionText(const char *options, const char *name, size_t size) {
  std::string value;
  if (!options || !name || !*name || size == 0) return value;
  const char *at = std::strstr(options, name);
  if (!at) return value;
  size_t nameLength = std::strlen(name);
  // The first occurrence only picks the starting point; the value belongs to the first
  // occurrence from there on that is followed by "=".
  for (;; ++at) {
    at = std::strstr(at, name);
    if (!at) return value;
    if (at[nameLength] == '=') break;
  }
  for (const char *p = at + nameLength + 1; *p && value.size() < size - 1; ++p) {
    if (*p == '\\') {
      if (!*++p) break;
    } else if (*p == ' ') {
      break;
    }
    value += *p;
  }
  return value;
}

float readOptionNumber(const char *options, const char *name) {
  return static_cast<float>(std::atof(readOptionText(options, name, 256).c_str()));
}

namespace {

// The blanks that end a name or a value for cupsParseOptions.
bool isOptionBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The end of a value that starts at p, as cupsParseOptions reads it: up to a blank outside
// quotes and braces; a backslash takes the next byte with it.
size_t optionValueEnd(std::string_view s, size_t p) {
  auto escaped = [&](size_t at) { return s[at] == '\\' && at + 1 < s.size(); };
  while (p < s.size() && !isOptionBlank(s[p])) {
    char c = s[p];
    if (c == ',') {
      ++p;  // a list: the next element may be quoted or a collection again
    } else if (c == '\'' || c == '"') {
      for (++p; p < s.size() && s[p] != c; ++p)
        if (escaped(p)) ++p;
      if (p < s.size()) ++p;
    } else if (c == '{') {
      int depth = 0;
      for (; p < s.size(); ++p) {
        if (s[p] == '{') {
          ++depth;
        } else if (s[p] == '}') {
          if (--depth == 0) {
            ++p;
            break;
          }
        } else if (escaped(p)) {
          ++p;
        }
      }
    } else {
      for (; p < s.size() && !isOptionBlank(s[p]); ++p)
        if (escaped(p)) ++p;
    }
  }
  return p;
}

struct ValueSpan {
  size_t begin, end;
};

// Where the values of the secret options lie in the string.
std::vector<ValueSpan> secretValues(std::string_view s) {
  std::vector<ValueSpan> spans;
  size_t p = 0, end = s.size();
  // "{name=value ...}" is read without its braces.
  if (s.size() > 1 && s.front() == '{' && s.back() == '}') {
    p = 1;
    --end;
  }
  std::string_view text = s.substr(0, end);
  auto skipBlanks = [&] {
    while (p < text.size() && isOptionBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    size_t name = p;
    while (p < text.size() && !isOptionBlank(text[p]) && text[p] != '=') ++p;
    if (p == name) {
      // cupsParseOptions stops at an empty name; what follows is never read as options, but a
      // secret written there must not reach the log either.
      ++p;
      continue;
    }
    std::string_view optionName = text.substr(name, p - name);
    skipBlanks();
    if (p < text.size() && text[p] == '=') {
      size_t value = ++p;
      p = optionValueEnd(text, p);
      if (isSecretOptionName(optionName)) spans.push_back({value, p});
      skipBlanks();
    }
  }
  return spans;
}

bool sameText(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// True when masked parses to the options of original with only the secret values changed, and
// every one of those to "***" (a bare secret name stays the switch it was).
bool hidesOnlySecrets(const std::string &original, const std::string &masked) {
  CupsOptions before, after;
  before.parse(original.c_str());
  after.parse(masked.c_str());
  if (before.count != after.count) return false;
  for (int i = 0; i < before.count; ++i) {
    const cups_option_t &option = before.options[i];
    const char *shown = after.get(option.name);
    if (!shown) return false;
    if (!isSecretOptionName(option.name)) {
      if (!sameText(shown, option.value)) return false;
    } else if (!sameText(shown, "***")) {
      bool switchWord = sameText(option.value, "true") || sameText(option.value, "false");
      if (!switchWord || !sameText(shown, option.value)) return false;
    }
  }
  return true;
}

}  // namespace

bool isSecretOptionName(std::string_view name) {
  std::string lower(name);
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view secret : {"password", "loginid", "accesscode"})
    if (lower.find(secret) != std::string::npos) return true;
  return false;
}

std::string maskSecretOptions(std::string_view options) {
  // The filter sees a C string: nothing after a zero byte is an option.
  std::string original(options.substr(0, options.find('\0')));
  std::string masked;
  size_t copied = 0;
  for (const ValueSpan &span : secretValues(original)) {
    masked.append(original, copied, span.begin - copied);
    masked += "***";
    copied = span.end;
  }
  masked.append(original, copied);
  return hidesOnlySecrets(original, masked) ? masked : "***";
}
