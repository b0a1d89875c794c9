#include "common/curl_library.h"

#include "common/job_host.h"

#include "common/library_handles.h"

#include "common/runtime_library.h"

#include <cstdio>
#include <string>

namespace {

// Warnings go to the host of the job that first needs the library (standard error without one).
void warn(const JobHost *host, const char *text) {
  if (host)
    logLine(*host, LogLevel::Warning, "%s", text);
  else
    std::fprintf(stderr, "WARNING: %s\n", text);
}

CurlApi *loadCurlApi(const JobHost *host) {
  void *library = openRuntimeLibrary(TAV_LIBCURL_SONAME);
  if (!library) {
    warn(host, (std::string("Unable to load ") + TAV_LIBCURL_SONAME + ": the print-policy server cannot be reached").c_str());
    return nullptr;
  }
  static CurlApi api;
  bool ok = bindSymbol(library, "curl_global_init", api.globalInit) &&
            bindSymbol(library, "curl_global_cleanup", api.globalCleanup) &&
            bindSymbol(library, "curl_easy_init", api.easyInit) && bindSymbol(library, "curl_easy_setopt", api.easySetopt) &&
            bindSymbol(library, "curl_easy_perform", api.easyPerform) &&
            bindSymbol(library, "curl_easy_getinfo", api.easyGetinfo) &&
            bindSymbol(library, "curl_easy_cleanup", api.easyCleanup) &&
            bindSymbol(library, "curl_easy_escape", api.easyEscape) &&
            bindSymbol(library, "curl_easy_strerror", api.easyStrerror) && bindSymbol(library, "curl_free", api.free) &&
            bindSymbol(library, "curl_slist_append", api.slistAppend) &&
            bindSymbol(library, "curl_slist_free_all", api.slistFreeAll);
  if (!ok) {
    warn(host, (std::string(TAV_LIBCURL_SONAME) + " lacks a needed function: the print-policy server cannot be reached").c_str());
    return nullptr;
  }
  return &api;
}

}  // namespace

const CurlApi *curlApi(const JobHost *host) {
  static const CurlApi *api = loadCurlApi(host);
  return api;
}

// Handles exist only once the library has been loaded.
void CurlCloser::operator()(CURL *c) const { curlApi()->easyCleanup(c); }
void CurlSlistCloser::operator()(curl_slist *l) const { curlApi()->slistFreeAll(l); }
