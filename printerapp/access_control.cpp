#include "printerapp/access_control.h"

#include "printerapp/job_runs.h"
#include "printerapp/spooled_raster.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

struct AccessPolicy {
  std::string pamService;
  std::string adminGroup;
};

AccessPolicy &policy() {
  static AccessPolicy value;
  return value;
}

struct PamCredentials {
  const char *user;
  const char *password;
};

int converse(int count, const pam_message **messages, pam_response **replies, void *data) {
  auto *credentials = static_cast<PamCredentials *>(data);
  auto *answers = static_cast<pam_response *>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_CONV_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answers[i].resp = strdup(credentials->user);
    else if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answers[i].resp = strdup(credentials->password);
  }
  *replies = answers;
  return PAM_SUCCESS;
}

bool pamAccepts(const std::string &service, const char *user, const char *password) {
  PamCredentials credentials{user, password};
  pam_conv conversation{converse, &credentials};
  pam_handle_t *handle = nullptr;
  int status = pam_start(service.c_str(), user, &conversation, &handle);
  if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
  if (handle) pam_end(handle, status);
  return status == PAM_SUCCESS;
}

bool inAdminGroup(const char *user) {
  const passwd *account = getpwnam(user);
  if (!account) return false;
  if (account->pw_uid == 0) return true;
  const group *admins = getgrnam(policy().adminGroup.c_str());
  if (!admins) return false;
  if (account->pw_gid == admins->gr_gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(user, account->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user, account->pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == admins->gr_gid) return true;
  return false;
}

// Who sent the request, as far as it proved it.
struct Caller {
  std::string user;       // the authenticated user, empty when none
  bool admin = false;
  bool failed = false;    // credentials were sent and refused
};

Caller identify(pappl_client_t *client) {
  Caller caller;
  const char *authorization = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
  if (!authorization || !*authorization) return caller;
  caller.failed = true;
  if (std::strncmp(authorization, "Basic ", 6) != 0) return caller;
  char decoded[512];
  int length = sizeof decoded;
  httpDecode64_2(decoded, &length, authorization + 6);
  char *password = std::strchr(decoded, ':');
  if (!password) return caller;
  *password++ = '\0';
  bool accepted = pamAccepts(policy().pamService, decoded, password);
  explicit_bzero(decoded, sizeof decoded);
  if (!accepted) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Authentication failed.");
    return caller;
  }
  caller.failed = false;
  caller.user = decoded;
  caller.admin = inAdminGroup(decoded);
  return caller;
}

void removeAll(ipp_t *request, const char *name) {
  while (ipp_attribute_t *attr = ippFindAttribute(request, name, IPP_TAG_ZERO)) ippDeleteAttribute(request, attr);
}

std::string claimedUser(ipp_t *request) {
  const char *name = ippGetString(ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
  return name && *name ? name : "guest";  // as PAPPL names the jobs of such a client
}

// Operations PAPPL 1.3.1 checks against the printer's print group only, though they change the
// printer for everyone.
bool administrativeOperation(ipp_op_t op) {
  return op == IPP_OP_ENABLE_PRINTER || op == IPP_OP_DISABLE_PRINTER;
}

http_status_t refuse(pappl_client_t *client, const Caller &caller) {
  papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Refused %s: %s.", caller.user.empty() ? "an unauthenticated request" : "the request",
                 caller.user.empty() ? "administrators only" : "not an administrator");
  return caller.user.empty() ? HTTP_STATUS_UNAUTHORIZED : HTTP_STATUS_FORBIDDEN;
}

// PAPPL asks this for every request that did not come over the local socket: group is the admin
// group when administrators are needed (administration, the web configuration pages, another
// user's job), else none (printing and queries).
http_status_t authorize(pappl_client_t *client, const char *group, gid_t, void *) {
  Caller caller = identify(client);
  if (caller.failed) return HTTP_STATUS_UNAUTHORIZED;
  // The name PAPPL gives the client's jobs and compares with a job's owner: only a proven one
  // (the connection may have carried other requests before).
  papplClientSetUsername(client, caller.user.empty() ? nullptr : caller.user.c_str());
  ipp_t *request = papplClientGetRequest(client);
  ipp_op_t op = request ? ippGetOperation(request) : IPP_OP_CUPS_NONE;
  if (group || administrativeOperation(op)) return caller.admin ? HTTP_STATUS_CONTINUE : refuse(client, caller);
  if (!request) return HTTP_STATUS_CONTINUE;

  switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_VALIDATE_JOB:
      // What the job's user proved travels with the job; a client cannot claim it.
      removeAll(request, kUserVerifiedAttribute);
      ippAddBoolean(request, IPP_TAG_JOB, kUserVerifiedAttribute, !caller.user.empty());
      if (op == IPP_OP_PRINT_JOB) spoolRasterDocument(client, request);
      if (op != IPP_OP_VALIDATE_JOB) holdRequestForTurn(papplClientGetPrinter(client), request);
      break;
    case IPP_OP_GET_JOBS:
      // Others' jobs (names, titles, owners) only for administrators, as CUPS keeps them private.
      if (!caller.admin) {
        std::string user = caller.user.empty() ? claimedUser(request) : caller.user;
        removeAll(request, "my-jobs");
        removeAll(request, "requesting-user-name");
        ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
      }
      break;
    default:
      if (op == IPP_OP_SEND_DOCUMENT) spoolRasterDocument(client, request);
      // A job's operations: PAPPL compares the client's name with the job's owner, and asks
      // again with the admin group when they differ. A name taken on trust owns only jobs
      // submitted on trust.
      if (pappl_job_t *job = papplClientGetJob(client); job && caller.user.empty() && !jobUserVerified(job))
        papplClientSetUsername(client, claimedUser(request).c_str());
      break;
  }
  return HTTP_STATUS_CONTINUE;
}

}  // namespace

std::string defaultAuthService() { return access("/etc/pam.d/cups", F_OK) == 0 ? "cups" : "login"; }

std::string adminGroupName(const char *named) {
  if (named && *named) return named;
  return getgrnam("lpadmin") ? "lpadmin" : "root";
}

void installAccessControl(pappl_system_t *system, const std::string &pamService, const std::string &adminGroup) {
  policy() = {pamService, adminGroup};
  papplSystemSetAdminGroup(system, adminGroup.c_str());
  papplSystemSetAuthCallback(system, "Basic", authorize, nullptr);
}

bool jobUserVerified(pappl_job_t *job) {
  ipp_attribute_t *attr = papplJobGetAttribute(job, kUserVerifiedAttribute);
  return !attr || (ippGetValueTag(attr) == IPP_TAG_BOOLEAN && ippGetBoolean(attr, 0));
}
