#include "common/notifier.h"

#include "common/job_host.h"

#include "common/dbus_library.h"
#include "common/fatal.h"

#include <cstdio>

namespace {

constexpr size_t kNotificationBytes = 1023;

// Owner of a DBusError, freed on every path.
struct BusError {
  const DbusApi *api;
  DBusError error;
  explicit BusError(const DbusApi *a) : api(a) { api->errorInit(&error); }
  ~BusError() { api->errorFree(&error); }
  BusError(const BusError &) = delete;
  BusError &operator=(const BusError &) = delete;
  bool isSet() const { return api->errorIsSet(&error); }
  std::string message() const { return error.message ? error.message : ""; }
};

struct PendingCallCloser { void operator()(DBusPendingCall *p) const { dbusApi()->pendingCallUnref(p); } };
using PendingCallHandle = std::unique_ptr<DBusPendingCall, PendingCallCloser>;

// libdbus refuses a string argument that is not UTF-8; a user name in another encoding still
// reaches the user, with its non-ASCII bytes shown as "?".
std::string validUtf8(const DbusApi *api, const std::string &text) {
  if (api->validateUtf8(text.c_str(), nullptr)) return text;
  std::string out = text;
  for (char &c : out)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

}  // namespace

Notifier connectNotifier(const JobHost &host) {
  const DbusApi *api = dbusApi();
  if (!api) throw FatalError("Connection Error (libdbus-1 cannot be loaded)\n");
  BusError error(api);
  Notifier notifier;
  notifier.connection.reset(api->busGet(DBUS_BUS_SYSTEM, &error.error));
  if (error.isSet()) {
    std::string message = "Connection Error (" + error.message() + ")\n";
    if (!notifier.connection) throw FatalError(message);
    logStatusText(host, message);
  }
  if (!notifier.connection) throw FatalError("");
  // libdbus would otherwise _exit() the filter if the bus went away under it.
  api->setExitOnDisconnect(notifier.connection.get(), FALSE);

  BusError nameError(api);
  int reply = api->busRequestName(notifier.connection.get(), "com.tavolen.filter",
                                    DBUS_NAME_FLAG_REPLACE_EXISTING, &nameError.error);
  if (nameError.isSet()) throw FatalError("Name Error (" + nameError.message() + ")\n");
  // libdbus shares one system-bus connection per process: a process that notifies twice (the
  // printer application) already owns the name the second time.
  if (reply != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && reply != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
    throw FatalError("ERROR: Bus name com.tavolen.filter is owned by another process\n");
  return notifier;
}

void sendUserMessage(Notifier &notifier, const std::string &text, const PolicySettings &, const JobHost &host) {
  const DbusApi *api = dbusApi();
  DbusMessageHandle message(
      api->newMethodCall("com.tavolen.jasui", "/", "local.jasd.jasdbus", "showMessage"));
  if (!message) throw FatalError("Message Null\n");

  const std::string valid = validUtf8(api, text);
  const char *argument = valid.c_str();
  DBusMessageIter args;
  api->iterInitAppend(message.get(), &args);
  if (!api->iterAppendBasic(&args, DBUS_TYPE_STRING, &argument))
    throw FatalError("Out Of Memory!\n");

  DBusPendingCall *rawPending = nullptr;
  if (!api->sendWithReply(notifier.connection.get(), message.get(), &rawPending, -1))
    throw FatalError("Out Of Memory!\n");
  PendingCallHandle pending(rawPending);
  if (!pending) throw FatalError("Pending Call Null\n");

  logText(host, LogLevel::Debug, "Done sending message");
  api->flush(notifier.connection.get());
}

std::string notificationText(const std::string &message, const std::string &jobUser) {
  return (message + " " + jobUser).substr(0, kNotificationBytes);
}

void notifyUser(const std::string &message, const PolicySettings &policy, const JobHost &host) {
  Notifier notifier = connectNotifier(host);
  sendUserMessage(notifier, notificationText(message, policy.jobUser), policy, host);
}
