// libcurl, loaded only when a job consults the print-policy server. Linking it would map
// libcurl, OpenSSL and their dependencies into every job: about 3 MB more peak memory for either
// filter, measured on the filter benchmarks (8 MB with it loaded late, 11 MB linked).
#pragma once

#include <curl/curl.h>

struct CurlApi {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_global_cleanup) globalCleanup;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_escape) easyEscape;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_free) free;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// The loaded library's functions, or nullptr (with a "WARNING: " line) when it cannot be loaded.
// The first call loads the library and tells host (standard error without one) why it could not.
struct JobHost;
const CurlApi *curlApi(const JobHost *host = nullptr);
