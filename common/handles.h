// Owners for the C handles of CUPS, libcurl, OpenSSL, cJSON and libdbus.
// Every handle the filters open is held by one of these, so no exit path can leak it.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <curl/curl.h>
#include <cjson/cJSON.h>
#include <dbus/dbus.h>

#include <memory>
#include <string>

struct PpdCloser { void operator()(ppd_file_t *p) const { ppdClose(p); } };
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

struct CupsFileCloser { void operator()(cups_file_t *f) const { cupsFileClose(f); } };
using CupsFileHandle = std::unique_ptr<cups_file_t, CupsFileCloser>;

struct RasterCloser { void operator()(cups_raster_t *r) const { cupsRasterClose(r); } };
using RasterHandle = std::unique_ptr<cups_raster_t, RasterCloser>;

// libcurl and libdbus are loaded at run time (curl_library.h, dbus_library.h); their owners
// free through the loaded functions.
struct CurlCloser { void operator()(CURL *c) const; };
using CurlHandle = std::unique_ptr<CURL, CurlCloser>;

struct CurlSlistCloser { void operator()(curl_slist *l) const; };
using CurlSlistHandle = std::unique_ptr<curl_slist, CurlSlistCloser>;

struct JsonCloser { void operator()(cJSON *j) const { cJSON_Delete(j); } };
using JsonHandle = std::unique_ptr<cJSON, JsonCloser>;

struct DbusConnectionCloser { void operator()(DBusConnection *c) const; };
using DbusConnectionHandle = std::unique_ptr<DBusConnection, DbusConnectionCloser>;

struct DbusMessageCloser { void operator()(DBusMessage *m) const; };
using DbusMessageHandle = std::unique_ptr<DBusMessage, DbusMessageCloser>;

// A CUPS option list (count and array) with its free function.
struct CupsOptions {
  int count = 0;
  cups_option_t *options = nullptr;

  CupsOptions() = default;
  CupsOptions(const CupsOptions &) = delete;
  CupsOptions &operator=(const CupsOptions &) = delete;
  ~CupsOptions() { cupsFreeOptions(count, options); }

  // Adds the options of a CUPS option string (argument 5 of a filter).
  void parse(const char *text) { if (text) count = cupsParseOptions(text, count, &options); }
  const char *get(const char *name) const { return cupsGetOption(name, count, options); }
  void add(const char *name, const char *value) { count = cupsAddOption(name, value, count, &options); }
};

// A temporary file that is removed when its owner goes away (normal end, refusal or error).
struct TempFile {
  std::string path;

  TempFile() = default;
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile() { remove(); }
  void remove();
};
