/*
 * Builds the option-file lines and policy answers that the policy tests share. The test password
 * is encrypted with the key settings from the source tree's credentials file.
 */
#include "support/policy_fixture.h"

#include "common/credentials.h"

std::string policyOptionLines(int port, const std::string &extra) {
  CredentialSettings keys = readCredentialSettings(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf");
  return extra + "JAS_enabled=ON\nJAS_server=127.0.0.1\nJAS_port=" + std::to_string(port) +
         "\nJAS_username=" + kPolicyLogin + "\nJAS_password=" + *encryptCredential(kPolicyPassword, keys) +
         "\nJAS_cafile=" + testCertificates().caFile + "\nJAS_timeout=5\n";
}

std::string policyAnswer(const std::string &members) {
  std::string json = "{\"VersionNumber\":\"3\",\"Policies\":{\"DriverAccess.Username\":\"alice.w\","
                     "\"DriverAccess.PasswordToken\":\"" + std::string(kPasswordToken) + "\"";
  // Extra members follow the token inside Policies, with a separating comma only when there are
  // any.
  if (!members.empty()) json += "," + members;
  return wrappedReply(json + "}}");
}
