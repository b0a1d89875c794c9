#include "common/curl_library.h"

#include "common/handles.h"

#include <cstdio>
#include <dlfcn.h>

namespace {

template <typename T>
bool bind(void *library, const char *name, T &slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
  return slot != nullptr;
}

CurlApi *loadCurlApi() {
  void *library = dlopen(TAV_LIBCURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "WARNING: Unable to load %s: the print-policy server cannot be reached\n",
                 TAV_LIBCURL_SONAME);
    return nullptr;
  }
  static CurlApi api;
  bool ok = bind(library, "curl_global_init", api.globalInit) &&
            bind(library, "curl_global_cleanup", api.globalCleanup) &&
            bind(library, "curl_easy_init", api.easyInit) && bind(library, "curl_easy_setopt", api.easySetopt) &&
            bind(library, "curl_easy_perform", api.easyPerform) &&
            bind(library, "curl_easy_getinfo", api.easyGetinfo) &&
            bind(library, "curl_easy_cleanup", api.easyCleanup) &&
            bind(library, "curl_easy_escape", api.easyEscape) &&
            bind(library, "curl_easy_strerror", api.easyStrerror) && bind(library, "curl_free", api.free) &&
            bind(library, "curl_slist_append", api.slistAppend) &&
            bind(library, "curl_slist_free_all", api.slistFreeAll);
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
