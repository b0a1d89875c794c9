/*
 * Loads the D-Bus client functions on first use and caches them for the rest of the process.
 * Unlike the crypto and curl loaders, it takes no host and passes no failure message, so callers
 * simply get nullptr when the library cannot be opened or a symbol is missing.
 */
#include "common/dbus_library.h"

#include "common/library_handles.h"

#include "common/runtime_library.h"

namespace {

DbusApi *loadDbusApi() {
  void *library = openRuntimeLibrary(TAV_LIBDBUS_SONAME);
  // Without a library the function returns before the table is touched, and the cached answer
  // stays nullptr.
  if (!library) return nullptr;
  static DbusApi api;
  // Binding stops at the first missing symbol, and the whole table is then withheld.
  bool ok = bindSymbol(library, "dbus_error_init", api.errorInit) &&
            bindSymbol(library, "dbus_error_free", api.errorFree) &&
            bindSymbol(library, "dbus_error_is_set", api.errorIsSet) &&
            bindSymbol(library, "dbus_bus_get", api.busGet) &&
            bindSymbol(library, "dbus_bus_request_name", api.busRequestName) &&
            bindSymbol(library, "dbus_connection_set_exit_on_disconnect", api.setExitOnDisconnect) &&
            bindSymbol(library, "dbus_connection_send_with_reply", api.sendWithReply) &&
            bindSymbol(library, "dbus_connection_flush", api.flush) &&
            bindSymbol(library, "dbus_connection_unref", api.connectionUnref) &&
            bindSymbol(library, "dbus_message_new_method_call", api.newMethodCall) &&
            bindSymbol(library, "dbus_message_iter_init_append", api.iterInitAppend) &&
            bindSymbol(library, "dbus_message_iter_append_basic", api.iterAppendBasic) &&
            bindSymbol(library, "dbus_message_unref", api.messageUnref) &&
            bindSymbol(library, "dbus_pending_call_unref", api.pendingCallUnref) &&
            bindSymbol(library, "dbus_validate_utf8", api.validateUtf8);
  return ok ? &api : nullptr;
}

}  // namespace

const DbusApi *dbusApi() {
  // The load runs once; a failure is not retried on later calls.
  static const DbusApi *api = loadDbusApi();
  return api;
}

// Handles exist only once the library has been loaded.
void DbusConnectionCloser::operator()(DBusConnection *c) const { dbusApi()->connectionUnref(c); }
void DbusMessageCloser::operator()(DBusMessage *m) const { dbusApi()->messageUnref(m); }
