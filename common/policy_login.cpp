#include "common/policy_login.h"

#include "common/curl_library.h"
#include "common/fatal.h"
#include "common/library_handles.h"
#include "common/job_host.h"
#include "common/notifier.h"
#include "common/policy_reply.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Request texts go through 1024-byte buffers on the server's side of the protocol.
constexpr size_t kRequestTextBytes = 1023;

// The answer's fields are short texts; a longer answer is not one this client can use, and a
// server that streams without end must not grow the filter's memory with it.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// The answer as it arrives, in pieces joined in arrival order.
struct ResponseBuffer {
  std::string data;
  bool outOfMemory = false;
  bool tooLarge = false;
};

// libcurl's write callback: takes every byte, or none (which aborts the transfer) when the
// answer would pass its cap or cannot grow.
size_t appendResponse(char *bytes, size_t size, size_t count, void *userData) {
  auto *buffer = static_cast<ResponseBuffer *>(userData);
  size_t n = size * count;
  if (n > kMaxAnswerBytes - buffer->data.size()) {
    buffer->tooLarge = true;
    return 0;
  }
  try {
    buffer->data.append(bytes, n);
  } catch (const std::bad_alloc &) {
    buffer->outOfMemory = true;
    return 0;
  }
  return n;
}

// libcurl's progress callback, called at least once a second even while the server is silent:
// a cancelled job stops waiting for the answer.
int stopWhenCancelled(void *host, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return jobCancelled(*static_cast<const JobHost *>(host)) ? 1 : 0;
}

// curl_global_init for the time of one login.
struct CurlGlobal {
  const CurlApi *api;
  explicit CurlGlobal(const CurlApi *a) : api(a) { api->globalInit(CURL_GLOBAL_ALL); }
  ~CurlGlobal() { api->globalCleanup(); }
};

// Clears a password-bearing text once it is no longer needed.
struct WipeOnExit {
  std::string &text;
  ~WipeOnExit() { if (!text.empty()) explicit_bzero(text.data(), text.size()); }
};

std::string escaped(const CurlApi *api, CURL *curl, const std::string &value) {
  char *text = api->easyEscape(curl, value.c_str(), static_cast<int>(value.size()));
  if (!text) throw FatalError("malloc() failed\n");
  std::string out(text);
  explicit_bzero(text, out.size());
  api->free(text);
  return out;
}

// Cuts to the request limit without leaving half of a "%XX" escape behind.
std::string cutRequestText(std::string text) {
  if (text.size() <= kRequestTextBytes) return text;
  size_t cut = kRequestTextBytes;
  if (text[cut - 1] == '%') cut -= 1;
  else if (text[cut - 2] == '%') cut -= 2;
  explicit_bzero(text.data() + cut, text.size() - cut);
  text.resize(cut);
  return text;
}

std::string formBody(const CurlApi *api, CURL *curl, const PolicySettings &policy) {
  std::string body = "userID=" + escaped(api, curl, policy.loginName);
  std::string password = escaped(api, curl, policy.password);
  WipeOnExit wipe{password};
  body += "&userPWD=" + password;
  return cutRequestText(std::move(body));
}

}  // namespace

std::string loginUrl(const PolicySettings &policy) {
  std::string url = "https://" + policy.server + ":" + policy.port +
                    "/ws/user_manager/MobileAccess/MobileAccessRestService/loginPost";
  return url.substr(0, kRequestTextBytes);
}

std::string loginBody(const PolicySettings &policy) {
  const CurlApi *api = curlApi();
  if (!api) throw FatalError("ERROR: libcurl cannot be loaded\n");
  CurlHandle curl(api->easyInit());
  if (!curl) throw FatalError("malloc() failed\n");
  return formBody(api, curl.get(), policy);
}

std::optional<PolicyReply> policyLogin(const PolicySettings &policy, const JobHost &host) {
  // A refused job tells the scheduler why on an "ERROR: " line: it shows the first one as the
  // job's state message, so it goes out before any notification can end the filter.
  if (policy.server.empty() || policy.loginName.empty())
    logLine(host, LogLevel::Error, "Print-policy checking is on, but the printer option file sets no %s",
                 policy.server.empty() ? "JAS_server" : "JAS_username");
  const CurlApi *api = curlApi(&host);
  if (!api) {
    logText(host, LogLevel::Error, "The print-policy server cannot be reached: libcurl is missing");
    return std::nullopt;
  }
  CurlGlobal global(api);
  CurlHandle curl(api->easyInit());
  if (!curl) {
    logText(host, LogLevel::Error, "The print-policy server cannot be reached: libcurl failed to start");
    return std::nullopt;
  }

  ResponseBuffer response;
  CurlSlistHandle headers(api->slistAppend(nullptr, "Accept: text/*"));
  if (headers && !api->slistAppend(headers.get(), "charsets: utf-8")) headers.reset();
  if (!headers) throw FatalError("malloc() failed\n");
  const std::string url = loginUrl(policy);
  std::string body = formBody(api, curl.get(), policy);
  WipeOnExit wipe{body};

  // The setopt calls go through a plain function pointer: every value has the exact type
  // libcurl reads for its option (long, char *, curl_slist *, callback, void *).
  CURL *c = curl.get();
  auto set = api->easySetopt;
  set(c, CURLOPT_URL, url.c_str());
  set(c, CURLOPT_POSTFIELDS, body.c_str());
  set(c, CURLOPT_HTTPHEADER, headers.get());
  set(c, CURLOPT_USERAGENT, "TZX");
  set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
  set(c, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(appendResponse));
  set(c, CURLOPT_WRITEDATA, static_cast<void *>(&response));
  // The login carries the user's password: the server must prove who it is.
  set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!policy.caFile.empty()) {
    // The private CA replaces the system store rather than joining it.
    set(c, CURLOPT_CAINFO, policy.caFile.c_str());
    set(c, CURLOPT_CAPATH, static_cast<const char *>(nullptr));
  }
  // A server that never answers must not hold the print queue.
  set(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(policy.timeoutSeconds));
  set(c, CURLOPT_TIMEOUT, static_cast<long>(policy.timeoutSeconds));
  set(c, CURLOPT_NOSIGNAL, 1L);
  set(c, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(stopWhenCancelled));
  set(c, CURLOPT_XFERINFODATA, static_cast<void *>(const_cast<JobHost *>(&host)));
  set(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode result = api->easyPerform(c);
  stopIfCancelled(host);
  if (response.outOfMemory) throw FatalError("realloc() failed\n");
  if (response.tooLarge) {
    logLine(host, LogLevel::Error, "Print-policy server answer is larger than %zu bytes", kMaxAnswerBytes);
    notifyUser("Login", policy, host);
    return std::nullopt;
  }
  if (result != CURLE_OK) {
    logLine(host, LogLevel::Error, "The print-policy server cannot be reached: %s", api->easyStrerror(result));
    logLine(host, LogLevel::Debug, "curl_easy_perform() failed: %s", api->easyStrerror(result));
    notifyUser("Connection", policy, host);
    return std::nullopt;
  }
  auto reply = parsePolicyReply(response.data);
  if (!reply) {
    logText(host, LogLevel::Error, "The print-policy server did not accept the login");
    notifyUser("Login", policy, host);
  }
  return reply;
}
