// A real HTTPS print-policy server on 127.0.0.1 for the tests (tests/support/policy_server.py),
// with certificates made by openssl at test time.
#pragma once

#include "support/run_program.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The certificates of the tests, made once per test program: a CA, a server certificate it
// signed for 127.0.0.1 and localhost, one it signed for another host, and one from a CA the
// client does not trust.
struct TestCertificates {
  std::string caFile;
  std::string serverCert, serverKey;
  std::string otherHostCert, otherHostKey;
  std::string untrustedCert, untrustedKey;
};
const TestCertificates &testCertificates();

// What the server saw of one request.
struct RecordedRequest {
  std::string method, path, version, body;
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of the named header (case-insensitive name), or "" when absent.
  std::string header(const std::string &name) const;
};

struct PolicyServerOptions {
  std::string body;           // the answer's body
  int status = 200;
  int pieces = 1;             // sent in this many flushed pieces
  bool silent = false;        // never answers
  bool reset = false;         // resets the connection instead of answering
  std::string cert, key;      // default: the good server certificate
};

class PolicyServer {
 public:
  explicit PolicyServer(const PolicyServerOptions &options);
  ~PolicyServer();
  PolicyServer(const PolicyServer &) = delete;
  PolicyServer &operator=(const PolicyServer &) = delete;

  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// An answer as the server wraps it: the JSON document inside an XML string element.
std::string wrappedReply(const std::string &json);
