#include "common/notifier.h"

#include "common/job_host.h"

#include "common/fatal.h"

#include <cstdio>

namespace {

constexpr size_t kNotificationBytes = 1023;

// Owner of a DBusError, freed on every path.
struct BusError {
  DBusError error;
  BusError() { dbus_error_init(&error); }
  ~BusError() { dbus_error_free(&error); }
  BusError(const BusError &) = delete;
  BusError &operator=(const BusError &) = delete;
  bool isSet() const { return dbus_error_is_set(&error); }
  std::string message() const { return error.message ? error.message : ""; }
};

struct PendingCallCloser { void operator()(DBusPendingCall *p) const { dbus_pending_call_unref(p); } };
using PendingCallHandle = std::unique_ptr<DBusPendingCall, PendingCallCloser>;

// libdbus refuses a string argument that is not UTF-8; a user name in another encoding still
// reaches the user, with its non-ASCII bytes shown as "?".
std::string validUtf8(const std::string &text) {
  if (dbus_validate_utf8(text.c_str(), nullptr)) return text;
  std::string out = text;
  for (char &c : out)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return out;
}

}  // namespace

Notifier connectNotifier(const JobHost &host) {
  BusError error;
  Notifier notifier;
  notifier.connection.reset(dbus_bus_get(DBUS_BUS_SYSTEM, &error.error));
  if (error.isSet()) {
    std::string message = "Connection Error (" + error.message() + ")\n";
    if (!notifier.connection) throw FatalError(message);
    logStatusText(host, message);
  }
  if (!notifier.connection) throw FatalError("");
  // libdbus would otherwise _exit() the filter if the bus went away under it.
  dbus_connection_set_exit_on_disconnect(notifier.connection.get(), FALSE);

  BusError nameError;
  int reply = dbus_bus_request_name(notifier.connection.get(), "com.tavolen.filter",
                                    DBUS_NAME_FLAG_REPLACE_EXISTING, &nameError.error);
  if (nameError.isSet()) throw FatalError("Name Error (" + nameError.message() + ")\n");
  // libdbus shares one system-bus connection per process: a process that notifies twice (the
  // printer application) already owns the name the second time.
  if (reply != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && reply != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER)
    throw FatalError("ERROR: Bus name com.tavolen.filter is owned by another process\n");
  return notifier;
}

void sendUserMessage(Notifier &notifier, const std::string &text, const PolicySettings &, const JobHost &host) {
  DbusMessageHandle message(
      dbus_message_new_method_call("com.tavolen.jasui", "/", "local.jasd.jasdbus", "showMessage"));
  if (!message) throw FatalError("Message Null\n");

  const std::string valid = validUtf8(text);
  const char *argument = valid.c_str();
  DBusMessageIter args;
  dbus_message_iter_init_append(message.get(), &args);
  if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &argument))
    throw FatalError("Out Of Memory!\n");

  DBusPendingCall *rawPending = nullptr;
  if (!dbus_connection_send_with_reply(notifier.connection.get(), message.get(), &rawPending, -1))
    throw FatalError("Out Of Memory!\n");
  PendingCallHandle pending(rawPending);
  if (!pending) throw FatalError("Pending Call Null\n");

  logText(host, LogLevel::Debug, "Done sending message");
  dbus_connection_flush(notifier.connection.get());
}

std::string notificationText(const std::string &message, const std::string &jobUser) {
  return (message + " " + jobUser).substr(0, kNotificationBytes);
}

void notifyUser(const std::string &message, const PolicySettings &policy, const JobHost &host) {
  Notifier notifier = connectNotifier(host);
  sendUserMessage(notifier, notificationText(message, policy.jobUser), policy, host);
}
