#include "common/policy_login.h"

#include "common/fatal.h"
#include "common/handles.h"
#include "common/notifier.h"
#include "common/policy_reply.h"

#include <cstdio>
#include <new>
#include <openssl/crypto.h>

namespace {

// Request texts go through 1024-byte buffers on the server's side of the protocol.
constexpr size_t kRequestTextBytes = 1023;

// The answer as it arrives, in pieces joined in arrival order.
struct ResponseBuffer {
  std::string data;
  bool outOfMemory = false;
};

// libcurl's write callback: takes every byte, or none (which aborts the transfer) when the
// answer cannot grow.
size_t appendResponse(char *bytes, size_t size, size_t count, void *userData) {
  auto *buffer = static_cast<ResponseBuffer *>(userData);
  size_t n = size * count;
  try {
    buffer->data.append(bytes, n);
  } catch (const std::bad_alloc &) {
    buffer->outOfMemory = true;
    return 0;
  }
  return n;
}

// curl_global_init for the time of one login.
struct CurlGlobal {
  CURLcode status;
  CurlGlobal() : status(curl_global_init(CURL_GLOBAL_ALL)) {}
  ~CurlGlobal() { curl_global_cleanup(); }
};

// Clears the password-bearing body once the request is gone.
struct WipeOnExit {
  std::string &text;
  ~WipeOnExit() { if (!text.empty()) OPENSSL_cleanse(text.data(), text.size()); }
};

std::string escaped(CURL *curl, const std::string &value) {
  char *text = curl_easy_escape(curl, value.c_str(), static_cast<int>(value.size()));
  if (!text) throw FatalError("malloc() failed\n");
  std::string out(text);
  OPENSSL_cleanse(text, out.size());
  curl_free(text);
  return out;
}

// Cuts to the request limit without leaving half of a "%XX" escape behind.
std::string cutRequestText(std::string text) {
  if (text.size() <= kRequestTextBytes) return text;
  size_t cut = kRequestTextBytes;
  if (text[cut - 1] == '%') cut -= 1;
  else if (text[cut - 2] == '%') cut -= 2;
  OPENSSL_cleanse(text.data() + cut, text.size() - cut);
  text.resize(cut);
  return text;
}

}  // namespace

std::string loginUrl(const PolicySettings &policy) {
  std::string url = "https://" + policy.server + ":" + policy.port +
                    "/ws/user_manager/MobileAccess/MobileAccessRestService/loginPost";
  return url.substr(0, kRequestTextBytes);
}

std::string loginBody(const PolicySettings &policy) {
  CurlHandle curl(curl_easy_init());
  if (!curl) throw FatalError("malloc() failed\n");
  std::string body = "userID=" + escaped(curl.get(), policy.loginName);
  std::string password = escaped(curl.get(), policy.password);
  WipeOnExit wipe{password};
  body += "&userPWD=" + password;
  return cutRequestText(std::move(body));
}

std::optional<PolicyReply> policyLogin(const PolicySettings &policy) {
  CurlGlobal global;
  CurlHandle curl(curl_easy_init());
  if (!curl) return std::nullopt;

  ResponseBuffer response;
  CurlSlistHandle headers(curl_slist_append(nullptr, "Accept: text/*"));
  if (headers) {
    curl_slist *more = curl_slist_append(headers.get(), "charsets: utf-8");
    if (!more) headers.reset();
  }
  if (!headers) throw FatalError("malloc() failed\n");
  const std::string url = loginUrl(policy);
  std::string body = loginBody(policy);
  WipeOnExit wipe{body};

  CURL *c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "TZX");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendResponse);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response);
  // The login carries the user's password: the server must prove who it is.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!policy.caFile.empty()) {
    // The private CA replaces the system store rather than joining it.
    curl_easy_setopt(c, CURLOPT_CAINFO, policy.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // A server that never answers must not hold the print queue.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(policy.timeoutSeconds));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(policy.timeoutSeconds));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

  CURLcode result = curl_easy_perform(c);
  if (response.outOfMemory) throw FatalError("realloc() failed\n");
  if (result != CURLE_OK) {
    std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
    notifyUser("Connection", policy);
    return std::nullopt;
  }
  auto reply = parsePolicyReply(response.data);
  if (!reply) notifyUser("Login", policy);
  return reply;
}
