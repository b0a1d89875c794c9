// Tells the user why a job was refused or the login failed: one "showMessage" call to the
// desktop message service on the D-Bus system bus. Nothing waits for its answer.
#pragma once

#include "common/library_handles.h"
#include "common/policy_records.h"

#include <string>

// The filter's end of the bus: the system bus connection, with "com.tavolen.filter" owned.
struct Notifier {
  DbusConnectionHandle connection;
};

// Connects to the system bus and takes the filter's bus name; throws FatalError (status 1)
// when there is no bus or the name cannot be owned.
struct JobHost;

Notifier connectNotifier(const JobHost &host);

// Queues the message for "com.tavolen.jasui" and flushes it; throws FatalError (status 1) when
// it cannot be sent. The settings travel along for the service's sake but are not used.
void sendUserMessage(Notifier &notifier, const std::string &text, const PolicySettings &policy, const JobHost &host);

// "WORD USER" (restriction lines or an accounting word, a blank, the job's user), cut to the
// 1023 bytes the service takes.
std::string notificationText(const std::string &message, const std::string &jobUser);

// Connects and sends one notification: the whole of what a refusal with a message needs.
void notifyUser(const std::string &message, const PolicySettings &policy, const JobHost &host);
