/*
 * Loads the libcurl functions used to consult the print-policy server the first time they are
 * needed, and keeps them for the rest of the process. curlApi caches its first answer, a failed
 * load included, and the handle closers reach the library through that cache.
 */
#include "common/curl_library.h"

#include "common/library_handles.h"
#include "common/runtime_library.h"

namespace {

bool bindCurlApi(void *library, CurlApi &api) {
  // The && chain stops at the first missing symbol, which makes the whole load fail.
  return bindSymbol(library, "curl_global_init", api.globalInit) &&
         bindSymbol(library, "curl_global_cleanup", api.globalCleanup) &&
         bindSymbol(library, "curl_easy_init", api.easyInit) && bindSymbol(library, "curl_easy_setopt", api.easySetopt) &&
         bindSymbol(library, "curl_easy_perform", api.easyPerform) &&
         bindSymbol(library, "curl_easy_getinfo", api.easyGetinfo) &&
         bindSymbol(library, "curl_easy_cleanup", api.easyCleanup) &&
         bindSymbol(library, "curl_easy_escape", api.easyEscape) &&
         bindSymbol(library, "curl_easy_strerror", api.easyStrerror) && bindSymbol(library, "curl_free", api.free) &&
         bindSymbol(library, "curl_slist_append", api.slistAppend) &&
         bindSymbol(library, "curl_slist_free_all", api.slistFreeAll);
}

const CurlApi *loadCurlApi(const JobHost *host) {
  static CurlApi api;
  bool ok = loadRuntimeLibrary(host, TAV_LIBCURL_SONAME, "the print-policy server cannot be reached",
                               [](void *library) { return bindCurlApi(library, api); });
  return ok ? &api : nullptr;
}

}  // namespace

const CurlApi *curlApi(const JobHost *host) {
  // Initialized on the first call only; later calls ignore their host and return the same pointer.
  static const CurlApi *api = loadCurlApi(host);
  return api;
}

// Handles exist only once the library has been loaded.
void CurlCloser::operator()(CURL *c) const { curlApi()->easyCleanup(c); }
// Like CurlCloser, this calls curlApi() without a host, which only returns the cached table.
void CurlSlistCloser::operator()(curl_slist *l) const { curlApi()->slistFreeAll(l); }
