/*
 * Creates a throwaway test PKI with the openssl command and runs a Python HTTPS server as a child
 * process, exchanging data with it through files. testCertificates makes two CAs and three
 * certificates once per process. PolicyServer writes the answer body to a file, forks the server
 * script and waits for it to write its port. Later, requests() parses the request log, one JSON
 * object per line, into RecordedRequest values, and the destructor kills the child.
 */
#include "support/policy_server.h"

#include <cjson/cJSON.h>
#include <csignal>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Any nonzero exit throws with openssl's error output, so a failed certificate step stops the
// setup at once.
void openssl(const std::vector<std::string> &args) {
  ProgramRun run;
  run.path = "/usr/bin/openssl";
  run.args = {"openssl"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  ProgramResult r = runProgram(run);
  if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
}

// An EC key and a certificate for subjectAltName san signed by the CA in dir (caName).
void issue(const ScratchDir &dir, const std::string &caName, const std::string &name, const std::string &san) {
  // Makes a new P-256 key and signing request, then a two-day certificate signed by the CA with
  // the subjectAltName from the .ext file. -CAcreateserial creates the CA's serial file when it is
  // missing.
  openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", dir.file(name + ".key"), "-out", dir.file(name + ".csr"), "-subj", "/CN=" + name});
  dir.write(name + ".ext", "subjectAltName=" + san + "\n");
  openssl({"x509", "-req", "-in", dir.file(name + ".csr"), "-CA", dir.file(caName + ".pem"), "-CAkey",
           dir.file(caName + ".key"), "-CAcreateserial", "-days", "2", "-out", dir.file(name + ".pem"),
           "-extfile", dir.file(name + ".ext")});
}

void makeCa(const ScratchDir &dir, const std::string &name) {
  openssl({"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", dir.file(name + ".key"), "-out", dir.file(name + ".pem"), "-days", "2", "-subj",
           "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"});
}

std::string jsonString(const cJSON *object, const char *key) {
  const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
  // Missing or non-string members read as empty.
  return cJSON_IsString(item) ? item->valuestring : "";
}

}  // namespace

const TestCertificates &testCertificates() {
  // Both statics are made on the first call and kept for the process. Each CA must exist before
  // issue signs with it. "untrusted" has the server's names but the stranger CA, while "otherhost"
  // is trusted but names another host.
  static ScratchDir dir;
  static TestCertificates certs = [] {
    makeCa(dir, "test-ca");
    makeCa(dir, "stranger-ca");
    issue(dir, "test-ca", "server", "IP:127.0.0.1,DNS:localhost");
    issue(dir, "test-ca", "otherhost", "DNS:other.example");
    issue(dir, "stranger-ca", "untrusted", "IP:127.0.0.1,DNS:localhost");
    TestCertificates c;
    c.caFile = dir.file("test-ca.pem");
    c.serverCert = dir.file("server.pem");
    c.serverKey = dir.file("server.key");
    c.otherHostCert = dir.file("otherhost.pem");
    c.otherHostKey = dir.file("otherhost.key");
    c.untrustedCert = dir.file("untrusted.pem");
    c.untrustedKey = dir.file("untrusted.key");
    return c;
  }();
  return certs;
}

std::string RecordedRequest::header(const std::string &name) const {
  // Header names match case-insensitively. The first match wins, and an absent header gives an
  // empty string.
  for (const auto &[k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

PolicyServer::PolicyServer(const PolicyServerOptions &options) {
  const TestCertificates &certs = testCertificates();
  std::string bodyFile = dir_.write("body", options.body);
  std::vector<std::string> args = {
      "python3", std::string(TAV_SOURCE_DIR) + "/tests/support/policy_server.py",
      "--cert", options.cert.empty() ? certs.serverCert : options.cert,
      "--key", options.key.empty() ? certs.serverKey : options.key,
      "--port-file", dir_.file("port"), "--record", dir_.file("requests"), "--body-file", bodyFile,
      "--status", std::to_string(options.status), "--pieces", std::to_string(options.pieces)};
  if (options.silent) args.push_back("--silent");
  if (options.reset) args.push_back("--reset");
  std::vector<char *> argv;
  // argv points into the strings of args and ends with the null pointer that exec requires.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The distribution's interpreter starts fastest; any python3 will do.
    if (access("/usr/bin/python3", X_OK) == 0) execv("/usr/bin/python3", argv.data());
    execvp("python3", argv.data());
    // Exit status 127 means that neither interpreter could be started.
    _exit(127);
  }
  // Polls for up to 200 rounds of 20 ms, about four seconds, until the port file is non-empty. If
  // the child exits first, pid_ is cleared and the wait ends at once.
  for (int i = 0; i < 200; ++i) {
    std::string text = readFile(dir_.file("port"));
    if (!text.empty()) {
      port_ = std::stoi(text);
      return;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("policy server did not start");
}

PolicyServer::~PolicyServer() {
  // Only a started child that has not been reaped is killed; waitpid then reaps it.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<RecordedRequest> PolicyServer::requests() const {
  std::vector<RecordedRequest> out;
  // The log is reread on each call, so it holds every request recorded so far; lines that are not
  // valid JSON are skipped.
  std::istringstream lines(readFile(dir_.file("requests")));
  std::string line;
  while (std::getline(lines, line)) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_Parse(line.c_str()), cJSON_Delete);
    if (!json) continue;
    RecordedRequest r;
    r.method = jsonString(json.get(), "method");
    r.path = jsonString(json.get(), "path");
    r.version = jsonString(json.get(), "version");
    r.body = jsonString(json.get(), "body");
    const cJSON *headers = cJSON_GetObjectItemCaseSensitive(json.get(), "headers");
    const cJSON *pair;
    // headers is an array of [name, value] pairs, kept in order with duplicates.
    cJSON_ArrayForEach(pair, headers) {
      r.headers.emplace_back(cJSON_GetArrayItem(pair, 0)->valuestring, cJSON_GetArrayItem(pair, 1)->valuestring);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string wrappedReply(const std::string &json) {
  // The JSON is placed unescaped inside an XML string element.
  return "<string xmlns=\"urn:tavolen:policy\">" + json + "</string>";
}
