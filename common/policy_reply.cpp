/*
 * Parses the print-policy server's answer: extractReplyJson takes the JSON text out of its
 * wrapper, cJSON parses it, and each PolicyReply field is read from a string under the "Policies"
 * object. A missing or non-string key falls back per helper: off, empty text, -1 or no limit.
 * Credit numbers and page limits are read only when their accounting switch is on; otherwise they
 * stay 0.
 */
#include "common/policy_reply.h"

#include "common/library_handles.h"

#include <cctype>
#include <climits>

namespace {

// The printer takes reply texts from a 256-byte field.
constexpr size_t kReplyTextBytes = 256;

const char *stringValue(const cJSON *policies, const char *key) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(policies, key);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// The server sends switches as strings; only these two spellings mean on.
bool flagValue(const cJSON *policies, const char *key) {
  const char *value = stringValue(policies, key);
  if (!value) return false;
  std::string_view text(value);
  // Any other text, "on" and "On" included, counts as off.
  return text == "ON" || text == "PV.On";
}

std::string textValue(const cJSON *policies, const char *key) {
  const char *value = stringValue(policies, key);
  // Cut to 256 bytes for the printer's field; a missing key gives an empty token.
  return value ? std::string(value).substr(0, kReplyTextBytes) : std::string();
}

// A decimal number as atoi reads it, held within int; -1 when the key is missing or no string.
int numberValue(const cJSON *policies, const char *key) {
  const char *value = stringValue(policies, key);
  if (!value) return -1;
  const char *p = value;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    // Holding the magnitude at INT_MAX + 1 keeps long long from overflowing and lets a negative
    // land exactly on INT_MIN: "-99999999999" gives -2147483648, "99999999999" gives INT_MAX,
    // "abc" gives 0.
    if (number > static_cast<long long>(INT_MAX) + 1) number = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<int>(number);
}

// 1: printing disabled, 2: colour printing disabled, 0: no limit.
int limitValue(const cJSON *policies, const char *key) {
  const char *value = stringValue(policies, key);
  if (!value) return 0;
  std::string_view text(value);
  // Both spellings block all printing; any other text, an empty one included, means no limit.
  if (text == "print" || text == "printandcolor") return 1;
  if (text == "color") return 2;
  return 0;
}

}  // namespace

std::optional<std::string> extractReplyJson(std::string_view answer) {
  size_t open = answer.find('>');
  if (open == std::string_view::npos) return std::nullopt;
  // Searched only after that '>', so <string>{"Policies":{}}</string> yields {"Policies":{}}.
  size_t close = answer.find("</string>", open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(answer.substr(open + 1, close - open - 1));
}

std::optional<PolicyReply> parsePolicyReply(std::string_view answer) {
  auto json = extractReplyJson(answer);
  if (!json) return std::nullopt;
  JsonHandle document(cJSON_ParseWithLength(json->data(), json->size()));
  // A text that does not parse, or lacks a Policies object, gives none rather than an all-off
  // reply.
  if (!document) return std::nullopt;
  const cJSON *policies = cJSON_GetObjectItemCaseSensitive(document.get(), "Policies");
  if (!cJSON_IsObject(policies)) return std::nullopt;

  PolicyReply reply;
  reply.passwordToken = textValue(policies, "DriverAccess.PasswordToken");
  reply.colorRestricted = flagValue(policies, "JE.FullColorPrint");
  reply.printRestricted = flagValue(policies, "JE.MonoPrint");
  reply.ecoPrintEnforced = flagValue(policies, "DR.EcoPrintRestriction");
  reply.duplexEnforced = flagValue(policies, "DR.DuplexRestriction");
  reply.creditAccounting = flagValue(policies, "Credit_accounting");
  // Without credit accounting both numbers stay 0; applyAccounting checks the switch before
  // comparing them.
  if (reply.creditAccounting) {
    reply.creditMinimum = numberValue(policies, "Credit_minimum");
    reply.creditRemaining = numberValue(policies, "Credit_remaining");
  }
  reply.quotaAccounting = flagValue(policies, "Quota_accounting");
  if (reply.quotaAccounting) {
    reply.totalPagesLimit = limitValue(policies, "Disable_Operation_TotalPages");
    reply.colorPagesLimit = limitValue(policies, "Disable_Operation_Color");
  }
  return reply;
}
