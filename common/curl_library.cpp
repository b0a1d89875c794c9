#include "common/curl_library.h"

#include "common/library_handles.h"

#include "common/runtime_library.h"

#include <cstdio>

namespace {

CurlApi *loadCurlApi() {
  void *library = openRuntimeLibrary(TAV_LIBCURL_SONAME);
  if (!library) {
    std::fprintf(stderr, "WARNING: Unable to load %s: the print-policy server cannot be reached\n",
                 TAV_LIBCURL_SONAME);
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
    std::fprintf(stderr, "WARNING: %s lacks a needed function: the print-policy server cannot be reached\n",
                 TAV_LIBCURL_SONAME);
    return nullptr;
  }
  return &api;
}

}  // namespace

const CurlApi *curlApi() {
  static const CurlApi *api = loadCurlApi();
  return api;
}

// Handles exist only once the library has been loaded.
void CurlCloser::operator()(CURL *c) const { curlApi()->easyCleanup(c); }
void CurlSlistCloser::operator()(curl_slist *l) const { curlApi()->slistFreeAll(l); }
