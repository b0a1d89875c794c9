/*
 * Runs one tavolen-printer-app server per object, with a scratch directory as its state root, home
 * and log location, on a loopback port chosen once so every restart reuses it. The constructor
 * builds the environment in env_, and start() launches the server from it. The restart methods
 * each end the process in their own way and then call start() again. Sub-commands reach the same
 * server, and ipptool requests reach it through its local socket. print() is submit() followed by
 * waitFor(), which polls query() until the job reaches a final state.
 */
#include "support/printer_app.h"

#include "support/loopback_port.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Run as root, the server drops to "lp": what it writes must be that user's.
void giveToServer(const std::string &path) {
  if (getuid() != 0) return;
  if (const passwd *lp = getpwnam("lp")) {
    if (chown(path.c_str(), lp->pw_uid, lp->pw_gid) != 0) throw std::runtime_error("cannot chown " + path);
  }
}

}  // namespace

bool printerAppBuilt() { return fs::exists(builtProgram("tavolen-printer-app")); }

PrinterApp::PrinterApp(const std::map<std::string, std::string> &env, const std::vector<std::string> &serverArgs,
                       bool logOnStandardError, bool tls)
    : env_(env), serverArgs_(serverArgs), logOnStandardError_(logOnStandardError), tls_(tls) {
  // 0755 so that the lp user can enter the directory the server works in.
  chmod(dir_.path.c_str(), 0755);
  giveToServer(dir_.path);
  // The tests' own scratch directories (option roots...) must be readable by that user too.
  for (const auto &[name, value] : env_) {
    fs::path path(value);
    // A value that is not an existing directory, such as a file path, is reduced to its parent;
    // relative values never pass the /tmp/ test below.
    if (path.is_absolute() && !fs::is_directory(path)) path = path.parent_path();
    if (getuid() == 0 && path.string().rfind("/tmp/", 0) == 0 && fs::is_directory(path)) chmod(path.c_str(), 0755);
  }
  // Chosen here rather than in start(), so restarts come back on the same port and uri() stays
  // valid.
  port_ = freeLoopbackPort();
  // Root's state and socket would otherwise go under /var/lib and /run.
  env_["SNAP_COMMON"] = dir_.path;
  // TMPDIR and TAVOLEN_PPD_DIR keep a caller's value, while SNAP_COMMON and HOME always point at
  // the scratch directory.
  if (!env_.count("TMPDIR")) env_["TMPDIR"] = dir_.path;
  env_["HOME"] = dir_.path;
  if (!env_.count("TAVOLEN_PPD_DIR")) env_["TAVOLEN_PPD_DIR"] = std::string(TAV_BINARY_DIR) + "/ppd";
  // Sanitizer builds: LeakSanitizer leaves alone what PAPPL and libcups keep until exit (the
  // sub-commands' and the server's own), and still sees ours.
  dir_.write("lsan.supp", "leak:libpappl.so\nleak:libcups.so\n");
  std::string lsan = "suppressions=" + dir_.file("lsan.supp");
  // A caller's own options come first and the suppression is appended: "detect_leaks=1" becomes
  // "detect_leaks=1:suppressions=<dir>/lsan.supp".
  if (const char *own = std::getenv("LSAN_OPTIONS")) lsan = std::string(own) + ":" + lsan;
  env_["LSAN_OPTIONS"] = lsan;
  // Sanitizer builds: a server that dies leaves its report where deathReport() finds it.
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // The sanitizers append the process id to log_path, giving files named sanitizer.<pid>, which
    // deathReport() collects by that prefix.
    std::string options = "log_path=" + dir_.file("sanitizer");
    if (const char *own = std::getenv(name)) options = std::string(own) + ":" + options;
    env_[name] = options;
  }
  start();
}

void PrinterApp::start() {
  ProgramRun run{builtProgram("tavolen-printer-app"),
                 {"tavolen-printer-app", "server", "-o", "server-port=" + std::to_string(port_), "-o",
                  "server-options=no-tls", "-o", "log-level=debug", "-o", "log-file=" + dir_.file("app.log")}};
  // Positions 4 and 5 hold "-o" and "server-options=no-tls", so this drops exactly that option
  // pair.
  if (tls_) run.args.erase(run.args.begin() + 4, run.args.begin() + 6);
  run.args.insert(run.args.end(), serverArgs_.begin(), serverArgs_.end());
  if (logOnStandardError_) {
    for (std::string &arg : run.args)
      if (arg.starts_with("log-file=")) arg = "log-file=-";
    run.args[0] = run.path;  // "$0" of the shell's command
    // The shell only points standard error at the log and becomes the server.
    run.args.insert(run.args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TAV_APP_LOG\""});
    run.path = "/bin/sh";
    // The redirect appends to app.log, the same file that log() and deathReport() read when the
    // server logs to a file.
    env_["TAV_APP_LOG"] = dir_.file("app.log");
  }
  run.env = env_;
  server_ = std::make_unique<StartedProgram>(run, true);
  // When the port does not accept within eventually's limit of 30, server_ is dropped and
  // running() reports false.
  if (!eventually([&] { return acceptsOnLoopback(port_); }, 30)) server_.reset();
}

bool PrinterApp::answering() const { return server_ && acceptsOnLoopback(port_); }

void PrinterApp::stop() {
  if (!server_) return;
  server_->signal(SIGTERM);
  server_->wait(30, true);
  server_.reset();
}

bool PrinterApp::restart() {
  stop();
  start();
  return running();
}

bool PrinterApp::restartWithin(int seconds) {
  bool ended = true;
  if (server_) {
    server_->signal(SIGTERM);
    auto asked = std::chrono::steady_clock::now();
    server_->wait(seconds, true);  // killed when it is not over by then
    // Elapsed time tells whether the process ended by itself. With seconds=5, an exit after 2 s
    // gives true, while a kill at the 5 s limit gives false.
    ended = std::chrono::steady_clock::now() - asked < std::chrono::seconds(seconds);
    server_.reset();
  }
  start();
  return ended && running();
}

bool PrinterApp::killAndRestart() {
  if (server_) {
    // SIGKILL gives the server no chance to clean up, so start() meets whatever state it left
    // behind.
    server_->signal(SIGKILL);
    server_->wait(30, true);
    server_.reset();
  }
  start();
  return running();
}

PrinterApp::~PrinterApp() { stop(); }

ProgramResult PrinterApp::command(const std::vector<std::string> &args,
                                  const std::map<std::string, std::string> &env) const {
  ProgramRun run{builtProgram("tavolen-printer-app"), {"tavolen-printer-app"}};
  run.args.insert(run.args.end(), args.begin(), args.end());
  // Starts from the server's environment, so the sub-command sees the same SNAP_COMMON, HOME and
  // TMPDIR; the caller's entries then override by name.
  run.env = env_;
  for (const auto &[name, value] : env) run.env[name] = value;
  return runProgram(run);
}

bool PrinterApp::addPrinter(const std::string &name, const std::string &driver) {
  // A file: device must exist before the printer is added.
  giveToServer(dir_.write("out/" + name + ".prn", ""));
  giveToServer(dir_.file("out"));
  return addPrinterOn(name, driver, "file://" + dir_.file("out/" + name + ".prn"));
}

bool PrinterApp::addPrinterOn(const std::string &name, const std::string &driver, const std::string &deviceUri) {
  return command({"add", "-d", name, "-m", driver, "-v", deviceUri}).status == 0;
}

std::string PrinterApp::uri(const std::string &name) const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::string PrinterApp::socketPath() const {
  // PAPPL names it after the server's user: lp when started as root.
  uid_t uid = getuid();
  if (uid == 0)
    if (const passwd *lp = getpwnam("lp")) uid = lp->pw_uid;
  return dir_.file("tavolen-printer-app" + std::to_string(uid) + ".sock");
}

std::string PrinterApp::socketUri(const std::string &name) const {
  std::string host;
  // Each slash becomes %2F so the path fits in the URI's host part: "/tmp/d/a.sock" gives
  // "%2Ftmp%2Fd%2Fa.sock".
  for (char c : socketPath()) host += c == '/' ? std::string("%2F") : std::string(1, c);
  return "ipp://" + host + "/ipp/print/" + name;
}

std::string PrinterApp::output(const std::string &name) const { return readFile(dir_.file("out/" + name + ".prn")); }

void PrinterApp::clearOutput(const std::string &name) const { dir_.write("out/" + name + ".prn", ""); }

std::string PrinterApp::log() const {
  std::string path = dir_.file("app.log");
  return fs::exists(path) ? readFile(path) : "";
}

std::string PrinterApp::greyBlockJpeg() const {
  std::string page = dir_.write("grey-block.ps", "%!PS\n0.4 setgray 100 100 300 500 rectfill showpage\n");
  std::string jpeg = dir_.file("grey-block.jpg");
  // Ghostscript renders the one-page PostScript at 30 dpi into a greyscale JPEG; if it fails, the
  // call throws with its standard error.
  ProgramResult r = runProgram({"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpeggray",
                                                "-r30", "-sPAPERSIZE=a4", "-sOutputFile=" + jpeg, page}});
  if (r.status != 0) throw std::runtime_error("gs cannot make a JPEG: " + r.err);
  return jpeg;
}

std::string PrinterApp::deathReport() const {
  std::string report;
  for (const auto &entry : fs::directory_iterator(dir_.path))
    if (entry.path().filename().string().starts_with("sanitizer."))
      report += "--- " + entry.path().filename().string() + "\n" + readFile(entry.path().string());
  std::string text = log();
  // Keeps only the log's last 6000 characters: a 10000-character log is cut from position 4000.
  report += "--- end of the server's log\n" + text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
  return report;
}

ProgramResult PrinterApp::ipptool(const std::string &printer, const std::string &testText,
                                  const std::map<std::string, std::string> &vars, const std::string &flags) const {
  // Shared by every PrinterApp in the process, so each request file gets a new name
  // (request1.test, request2.test, ...) and earlier files stay in place.
  static int serial = 0;
  std::string test = dir_.write("tests/request" + std::to_string(++serial) + ".test", testText);
  ProgramRun run{"/usr/bin/ipptool", {"ipptool", flags}};
  for (const auto &[name, value] : vars) {
    run.args.push_back("-d");
    run.args.push_back(name + "=" + value);
  }
  // ipptool's $uri variable in the test text takes this socket URI, which points at the named
  // printer.
  run.args.push_back(socketUri(printer));
  run.args.push_back(test);
  run.env["HOME"] = dir_.path;
  run.timeoutSeconds = 120;
  return runProgram(run);
}

ProgramResult PrinterApp::setDefaults(const std::string &printer, const std::vector<std::string> &attributes) const {
  std::string text =
      "{\n OPERATION Set-Printer-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
      " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
      " GROUP printer-attributes-tag\n";
  for (const std::string &attribute : attributes) text += " " + attribute + "\n";
  return ipptool(printer, text + " STATUS successful-ok\n}\n");
}

PrinterApp::Job PrinterApp::print(const std::string &printer, const std::string &file, const std::string &format,
                                  const std::vector<std::string> &attributes, const std::string &user) const {
  Job job = submit(printer, file, format, attributes, user);
  // Waits only for an accepted job, one with a non-zero id; otherwise the job comes back with an
  // empty state.
  return job.id ? waitFor(printer, job, user) : job;
}

PrinterApp::Job PrinterApp::submit(const std::string &printer, const std::string &file, const std::string &format,
                                   const std::vector<std::string> &attributes, const std::string &user) const {
  std::string text =
      "{\n OPERATION Print-Job\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
      " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
      " ATTR name requesting-user-name \"" + user + "\"\n ATTR name job-name \"Quarterly report\"\n"
      " ATTR mimeMediaType document-format \"" + format + "\"\n GROUP job-attributes-tag\n";
  for (const std::string &attribute : attributes) text += " " + attribute + "\n";
  // The test fails unless the answer carries a job-id; with -tv, ipptool prints that attribute
  // where the regex below finds it.
  text += " FILE \"" + file + "\"\n STATUS successful-ok\n EXPECT job-id\n}\n";
  Job job;
  ProgramResult submitted = ipptool(printer, text);
  job.submitted = submitted.out + submitted.err;
  std::smatch match;
  // "job-id (integer) = 17" gives id 17; when nothing matches, id stays 0, which means the job was
  // not accepted.
  if (!std::regex_search(job.submitted, match, std::regex(R"(job-id \(integer\) = (\d+))"))) return job;
  job.id = std::stoi(match[1]);
  return job;
}

PrinterApp::Job PrinterApp::query(const std::string &printer, const Job &asked, const std::string &user) const {
  Job job = asked;
  std::string text =
      "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
      " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
      " ATTR integer job-id " + std::to_string(job.id) + "\n ATTR name requesting-user-name \"" + user +
      "\"\n STATUS successful-ok\n}\n";
  ProgramResult r = ipptool(printer, text);
  std::smatch state;
  // A line such as "job-state (enum) = completed" sets state; without a match, the state of the
  // passed-in job is kept.
  if (std::regex_search(r.out, state, std::regex(R"(job-state \(enum\) = ([a-z-]+))"))) job.state = state[1];
  std::smatch message;
  if (std::regex_search(r.out, message, std::regex(R"(job-state-message \(textWithoutLanguage\) = ([^\n]*))")))
    job.message = message[1];
  return job;
}

PrinterApp::Job PrinterApp::waitFor(const std::string &printer, const Job &asked, const std::string &user) const {
  Job job = asked;
  // Each poll starts from the asked job and replaces job; after eventually's limit of 120, the
  // last queried state is returned, even if the job has not finished.
  eventually([&] {
    job = query(printer, asked, user);
    return job.state == "completed" || job.state == "aborted" || job.state == "canceled";
  }, 120);
  return job;
}
