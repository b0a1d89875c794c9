// Who may do what in the application. PAPPL 1.3.1 grants every request on its local socket
// everything and asks the authentication callback about every other one; so the local socket
// sits where only the administrators reach it, and the callback here decides the rest:
// administration for root and the admin group (HTTP Basic, checked by PAM), printing for
// anyone, a job's operations for its owner, and which jobs carry a user the application verified.
#pragma once

#include <pappl/pappl.h>

#include <string>

// The job attribute this application sets on jobs that came over the network: true when the
// submitting user was authenticated, false when the name was taken on trust. Jobs from the
// local socket carry none (only administrators reach it; their requesting-user-name stands).
inline constexpr char kUserVerifiedAttribute[] = "tavolen-user-verified";

// The PAM service for HTTP Basic authentication: "cups" where CUPS installed one, else "login".
std::string defaultAuthService();

// The admin group: the one named, else "lpadmin" where it exists, else "root".
std::string adminGroupName(const char *named);

// Installs the authentication callback on the system (after papplSystemSetAdminGroup).
void installAccessControl(pappl_system_t *system, const std::string &pamService, const std::string &adminGroup);

// Whether the job's user is one the application verified (authenticated, or from the local
// socket). Only such jobs get the user's printer option file and stored secrets.
bool jobUserVerified(pappl_job_t *job);
