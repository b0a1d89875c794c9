#include "support/private_cupsd.h"

#include "support/loopback_port.h"

#include <cups/cups.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Directories the scheduler's filter user must be able to enter and read: 0755, root's own,
// since a root scheduler refuses filters in directories others can write.
void makeDirectory(const std::string &path) {
  fs::create_directories(path);
  chmod(path.c_str(), 0755);
}

void linkEntries(const std::string &from, const std::string &to) {
  makeDirectory(to);
  for (const auto &entry : fs::directory_iterator(from)) fs::create_symlink(entry.path(), to + "/" + entry.path().filename().string());
}

std::string systemServerBin() {
  ProgramResult r = runProgram({"/usr/bin/cups-config", {"cups-config", "--serverbin"}});
  std::string dir = r.out.substr(0, r.out.find('\n'));
  return dir.empty() ? "/usr/lib/cups" : dir;
}

}  // namespace

bool programBuilt(const std::string &name) { return fs::exists(builtProgram(name)); }

PrivateCupsd::PrivateCupsd(const std::map<std::string, std::string> &env) {
  chmod(dir_.path.c_str(), 0755);
  port_ = freeLoopbackPort();
  writeConfiguration(env);

  pid_ = fork();
  if (pid_ == 0) {
    int log = open(dir_.file("logs/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    dup2(log, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // Its own process group, so stopping it reaches nothing else.
    setpgid(0, 0);
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", dir_.file("conf/cupsd.conf").c_str(), "-s",
          dir_.file("conf/cups-files.conf").c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // Ready once lpstat reaches it.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (client("lpstat", {"-r"}).out.find("scheduler is running") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop();
}

PrivateCupsd::~PrivateCupsd() { stop(); }

void PrivateCupsd::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void PrivateCupsd::writeConfiguration(const std::map<std::string, std::string> &env) {
  for (const char *d : {"conf", "conf/ppd", "conf/ssl", "spool", "spool/tmp", "cache", "state", "logs", "out"})
    makeDirectory(dir_.file(d));
  chmod(dir_.file("spool/tmp").c_str(), 01777);

  // ServerBin: the system's programs, with this build's filters in the filter directory (in
  // place of installed ones).
  std::string system = systemServerBin();
  makeDirectory(dir_.file("serverbin"));
  for (const char *d : {"backend", "daemon", "notifier", "cgi-bin"})
    if (fs::exists(system + "/" + d)) linkEntries(system + "/" + d, dir_.file(std::string("serverbin/") + d));
  linkEntries(system + "/filter", dir_.file("serverbin/filter"));
  for (const char *ours : {"tavfilter", "tavfilter_pcl"}) {
    std::string link = dir_.file(std::string("serverbin/filter/") + ours);
    fs::remove(link);
    if (programBuilt(ours)) fs::create_symlink(builtProgram(ours), link);
  }

  // DataDir: the system's data (MIME types and conversions, banners, fonts), with a model
  // directory of its own holding only the shipped PPDs where an installation links them
  // (model/tavolen), so "lpadmin -m tavolen/..." finds this build's PPDs even on a machine where
  // the driver is installed.
  linkEntries("/usr/share/cups", dir_.file("data"));
  fs::remove(dir_.file("data/model"));
  makeDirectory(dir_.file("data/model"));
  fs::create_symlink(std::string(TAV_BINARY_DIR) + "/ppd", dir_.file("data/model/tavolen"));

  std::string files = "ServerRoot " + dir_.file("conf") + "\nServerBin " + dir_.file("serverbin") +
                      "\nDataDir " + dir_.file("data") + "\nDocumentRoot /usr/share/cups/doc-root\nRequestRoot " +
                      dir_.file("spool") + "\nTempDir " + dir_.file("spool/tmp") + "\nCacheDir " + dir_.file("cache") +
                      "\nStateDir " + dir_.file("state") + "\nServerKeychain " + dir_.file("conf/ssl") +
                      "\nAccessLog " + dir_.file("logs/access_log") + "\nErrorLog " + dir_.file("logs/error_log") +
                      "\nPageLog " + dir_.file("logs/page_log") + "\nPrintcap " + dir_.file("printcap") +
                      "\nFileDevice Yes\nCreateSelfSignedCerts no\n";
  // As root the scheduler runs its filters as lp, like a real installation.
  if (geteuid() == 0) files += "User lp\nGroup lp\nSystemGroup root\n";
  for (const auto &[name, value] : env) files += "SetEnv " + name + " " + value + "\n";
  // Sanitizer builds: the filters get the test run's settings, and LeakSanitizer leaves alone
  // what libcups itself leaks when it maps the scheduler's IPP options onto the PPD.
  dir_.write("conf/lsan.supp", "leak:libcups.so\n");
  std::string lsan = "suppressions=" + dir_.file("conf/lsan.supp");
  if (const char *own = std::getenv("LSAN_OPTIONS")) lsan = std::string(own) + ":" + lsan;
  files += "SetEnv LSAN_OPTIONS " + lsan + "\n";
  for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char *value = std::getenv(name)) files += std::string("SetEnv ") + name + " " + value + "\n";
  dir_.write("conf/cups-files.conf", files);

  dir_.write("conf/cupsd.conf",
             "LogLevel debug\nMaxLogSize 0\nListen 127.0.0.1:" + std::to_string(port_) +
                 "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\nDefaultAuthType None\n"
                 "ErrorPolicy abort-job\nPreserveJobFiles No\nPreserveJobHistory Yes\n"
                 // The page log format the README gives (Debian's own configuration has none).
                 "PageLogFormat %p %u %j %T %P %C %{job-billing} %{job-name}\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
}

ProgramResult PrivateCupsd::client(const std::string &program, const std::vector<std::string> &args) const {
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  ProgramRun run{"/usr/bin/" + program, all};
  if (program == "lpadmin" || program == "lpinfo" || program == "cupsaccept" || program == "cupsenable" ||
      program == "cupsreject" || program == "cupsdisable")
    run.path = "/usr/sbin/" + program;
  run.env["CUPS_SERVER"] = "127.0.0.1:" + std::to_string(port_);
  // The client must not pick up a user's or the machine's own client settings.
  run.env["CUPS_USER"] = "root";
  run.env["HOME"] = dir_.path;
  run.timeoutSeconds = 60;
  return runProgram(run);
}

bool PrivateCupsd::addQueue(const std::string &queue, const std::string &ppd, const std::vector<std::string> &lpadmin) {
  std::vector<std::string> args = {"-p", queue, "-E", "-v", "file://" + dir_.file("out/" + queue + ".prn"), "-P", ppd};
  args.insert(args.end(), lpadmin.begin(), lpadmin.end());
  return client("lpadmin", args).status == 0;
}

PrintedJob PrivateCupsd::print(const std::string &queue, const std::string &file,
                               const std::vector<std::string> &options, const std::string &user) {
  std::vector<std::string> args = {"-d", queue, "-U", user, "-t", "Quarterly report"};
  for (const std::string &option : options) {
    args.push_back("-o");
    args.push_back(option);
  }
  args.push_back(file);
  std::string output = dir_.file("out/" + queue + ".prn");
  fs::remove(output);
  PrintedJob job;
  ProgramResult submitted = client("lp", args);
  // "request id is QUEUE-N (1 file(s))"
  size_t dash = submitted.out.find(queue + "-");
  if (submitted.status != 0 || dash == std::string::npos) {
    job.state = "not submitted: " + submitted.err;
    return job;
  }
  job.id = std::stoi(submitted.out.substr(dash + queue.size() + 1));
  // Done when lpstat no longer lists it among the jobs still to print, or when the scheduler
  // stopped it (a failing filter stops a job rather than ending it).
  std::string tag = "[Job " + std::to_string(job.id) + "] ";
  for (int i = 0; i < 1200; ++i) {
    ProgramResult pending = client("lpstat", {"-W", "not-completed", "-o", queue});
    if (pending.status == 0 && pending.out.find(queue + "-" + std::to_string(job.id) + " ") == std::string::npos) break;
    if (errorLog().find(tag + "Job stopped") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The final state, as the scheduler's log records it.
  std::string log = errorLog();
  if (log.find(tag + "Job completed.") != std::string::npos)
    job.state = "completed";
  else if (log.find(tag + "Job stopped") != std::string::npos)
    job.state = "stopped";
  else if (log.find(tag + "Job aborted") != std::string::npos || log.find(tag + "Aborting job") != std::string::npos)
    job.state = "aborted";
  else
    job.state = "unknown";
  job.output = fs::exists(output) ? readFile(output) : "";
  return job;
}

std::string PrivateCupsd::errorLog() const {
  std::string path = dir_.file("logs/error_log");
  return fs::exists(path) ? readFile(path) : "";
}
