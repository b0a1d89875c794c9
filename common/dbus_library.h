// libdbus-1, loaded only by jobs that notify the user, for the same reason as libcurl.
#pragma once

#include <dbus/dbus.h>

struct DbusApi {
  decltype(&dbus_error_init) errorInit;
  decltype(&dbus_error_free) errorFree;
  decltype(&dbus_error_is_set) errorIsSet;
  decltype(&dbus_bus_get) busGet;
  decltype(&dbus_bus_request_name) busRequestName;
  decltype(&dbus_connection_set_exit_on_disconnect) setExitOnDisconnect;
  decltype(&dbus_connection_send_with_reply) sendWithReply;
  decltype(&dbus_connection_flush) flush;
  decltype(&dbus_connection_unref) connectionUnref;
  decltype(&dbus_message_new_method_call) newMethodCall;
  decltype(&dbus_message_iter_init_append) iterInitAppend;
  decltype(&dbus_message_iter_append_basic) iterAppendBasic;
  decltype(&dbus_message_unref) messageUnref;
  decltype(&dbus_pending_call_unref) pendingCallUnref;
  decltype(&dbus_validate_utf8) validateUtf8;
};

// The loaded library's functions, or nullptr when it cannot be loaded.
const DbusApi *dbusApi();
