#include "common/policy_settings.h"

#include "common/credentials.h"
#include "common/job_host.h"
#include "common/option_file.h"

#include <climits>

namespace {

// Policy texts live in 1024-byte buffers on the printer side of the protocol.
constexpr size_t kPolicyTextBytes = 1023;
constexpr int kDefaultTimeoutSeconds = 30;

std::string policyText(const std::optional<std::string> &value) {
  return value ? value->substr(0, kPolicyTextBytes) : std::string();
}

// Whole seconds from the leading decimal number; the default when there is none or it is 0.
int timeoutFrom(const std::optional<std::string> &value) {
  if (!value) return kDefaultTimeoutSeconds;
  long seconds = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    seconds = seconds * 10 + (c - '0');
    if (seconds > INT_MAX / 1000) return INT_MAX / 1000;
  }
  return seconds > 0 ? static_cast<int>(seconds) : kDefaultTimeoutSeconds;
}

}  // namespace

PolicySettings readPolicySettings(std::string_view jobUser, const OptionFileLookup &lookup, const JobHost &host) {
  PolicySettings policy;
  auto enabled = lookup("JAS_enabled");
  auto notify = lookup("JAS_notify");
  auto blocking = lookup("JAS_blocking");
  auto server = lookup("JAS_server");
  auto port = lookup("JAS_port");
  auto loginName = lookup("JAS_username");
  auto password = lookup("JAS_password");
  if (password) {
    // A password that does not decrypt is treated as none; the server then refuses the login.
    if (auto plain = decryptCredential(*password, host)) policy.password = *plain;
  }
  policy.jobUser = std::string(jobUser.substr(0, kPolicyTextBytes));
  policy.enabled = enabled && *enabled == "ON";
  // An absent key leaves notices off, like the other switches.
  policy.notice = notify && *notify != "ON";
  policy.blocking = blocking && *blocking == "ON";
  policy.server = policyText(server);
  policy.port = policyText(port);
  policy.loginName = policyText(loginName);
  policy.caFile = lookup("JAS_cafile").value_or("");
  policy.timeoutSeconds = timeoutFrom(lookup("JAS_timeout"));
  return policy;
}

PolicySettings readPolicySettings(char *const *argv, const OptionFileLookup &lookup, const JobHost &host) {
  return readPolicySettings(argv[2] ? argv[2] : "", lookup, host);
}

PolicySettings readPolicySettings(const OptionFile &file, const JobHost &host) {
  return readPolicySettings(file.user, [&file](std::string_view name) { return readOptionFileValue(file, name); }, host);
}
