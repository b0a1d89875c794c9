// Owners for the handles of the policy client's libraries: libcurl, cJSON and libdbus. Kept
// apart from the CUPS handles so the stages that need only those do not pull these headers in.
#pragma once

#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <dbus/dbus.h>

#include <memory>

// libcurl is loaded at run time (curl_library.h); its owners free through the loaded functions.
struct CurlCloser { void operator()(CURL *c) const; };
using CurlHandle = std::unique_ptr<CURL, CurlCloser>;

struct CurlSlistCloser { void operator()(curl_slist *l) const; };
using CurlSlistHandle = std::unique_ptr<curl_slist, CurlSlistCloser>;

struct JsonCloser { void operator()(cJSON *j) const { cJSON_Delete(j); } };
using JsonHandle = std::unique_ptr<cJSON, JsonCloser>;

struct DbusConnectionCloser { void operator()(DBusConnection *c) const { dbus_connection_unref(c); } };
using DbusConnectionHandle = std::unique_ptr<DBusConnection, DbusConnectionCloser>;

struct DbusMessageCloser { void operator()(DBusMessage *m) const { dbus_message_unref(m); } };
using DbusMessageHandle = std::unique_ptr<DBusMessage, DbusMessageCloser>;
