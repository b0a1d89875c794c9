#include "printerapp/app_system.h"

#include "printerapp/access_control.h"
#include "printerapp/converter_run.h"
#include "printerapp/drivers.h"
#include "printerapp/job_runs.h"
#include "printerapp/loopback_tls.h"
#include "printerapp/ps_printer.h"
#include "printerapp/raster_printer.h"
#include "printerapp/server_stop.h"
#include "printerapp/spooled_raster.h"
#include "printerapp/state_file.h"
#include "printerapp/web_labels.h"
#include "printerapp/web_pages.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kBaseName[] = "tavolen-printer-app";
// What people read: page titles and the header of the web interface.
const char kDisplayName[] = "Tavolen Printer Application";
// Root's state, spool and socket: one directory the server's user owns.
const char kRootStateDir[] = "/var/lib/tavolen-printer-app";

pappl_loglevel_t logLevel(const char *value) {
  if (!value) return PAPPL_LOGLEVEL_WARN;
  static const struct { const char *name; pappl_loglevel_t level; } levels[] = {
      {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
      {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG},
  };
  for (const auto &entry : levels)
    if (std::strcmp(value, entry.name) == 0) return entry.level;
  return PAPPL_LOGLEVEL_WARN;
}

pappl_soptions_t serverOptions(const char *value) {
  pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  static const struct { const char *name; pappl_soptions_t bit; bool set; } table[] = {
      {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true},    {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, false},
      {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true},    {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false},
      {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},          {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true},
      {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true},    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true},
      {"no-tls", PAPPL_SOPTIONS_NO_TLS, true},
  };
  for (const char *p = value; p && *p;) {
    const char *end = std::strchr(p, ',');
    std::string word(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    if (word == "none") options = PAPPL_SOPTIONS_NONE;
    for (const auto &entry : table)
      if (word == entry.name) options = entry.set ? (options | entry.bit) : (options & ~entry.bit);
    p = end ? end + 1 : nullptr;
  }
  return options;
}

// Where jobs are spooled: the "spool-directory" option, else under $SNAP_COMMON (which also
// holds the state file and the local socket), else the per-user directory PAPPL would use.
std::string spoolDirectory(const char *given) {
  if (given && *given) return given;
  if (const char *common = std::getenv("SNAP_COMMON"); common && *common)
    return std::string(common) + "/" + kBaseName + ".d";
  if (getuid() == 0) return std::string("/var/spool/") + kBaseName;
  if (const char *home = std::getenv("HOME"); home && *home) {
    std::string config = std::string(home) + "/.config";
    mkdir(config.c_str(), 0700);
    return config + "/" + kBaseName + ".d";
  }
  return std::string(papplGetTempDir()) + "/" + kBaseName + std::to_string(getuid()) + ".d";
}

// The value of "-o NAME=VALUE" on the command line, or null.
const char *commandOption(int argc, char *argv[], const char *name) {
  size_t length = std::strlen(name);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-o") == 0 && std::strncmp(argv[i + 1], name, length) == 0 && argv[i + 1][length] == '=')
      return argv[i + 1] + length + 1;
  return nullptr;
}

// Whether the command starts a server (and so may make its state directory); "--help" and the
// client sub-commands never do.
bool startsServer(int argc, char *argv[]) {
  bool server = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      ++i;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-h") == 0)
      return false;
    if (std::strcmp(argv[i], "server") == 0) server = true;
  }
  return server;
}

// The state directory of a server started as root: lp's, and the admin group may pass through
// it to the socket (0710); nobody else reaches the socket.
bool prepareStateDirectory(const char *path, uid_t uid, gid_t group) {
  if (mkdir(path, 0710) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: Cannot make %s: %s\n", kBaseName, path, std::strerror(errno));
    return false;
  }
  struct stat info;
  if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode) || chown(path, uid, group) != 0 || chmod(path, 0710) != 0) {
    fprintf(stderr, "%s: Cannot give %s to \"lp\": %s\n", kBaseName, path, std::strerror(errno));
    return false;
  }
  return true;
}

// The server never runs as root: a PostScript or image job is parsed by it. Root drops to the
// user and group "lp" before anything is created or served; if that fails it does not serve.
bool dropRoot() {
  if (geteuid() != 0 && getuid() != 0) return true;
  const passwd *user = getpwnam("lp");
  const group *lp = getgrnam("lp");
  if (!user || !lp) {
    fprintf(stderr, "%s: No user and group \"lp\" to run as; not running as root.\n", kBaseName);
    return false;
  }
  uid_t uid = user->pw_uid;
  gid_t gid = lp->gr_gid;
  if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || getuid() != uid || geteuid() != uid ||
      setuid(0) == 0) {
    fprintf(stderr, "%s: Cannot drop to user \"lp\": %s; not running as root.\n", kBaseName, std::strerror(errno));
    return false;
  }
  return true;
}

// The server's process id in its state directory, where the package's removal finds a server
// started by hand. A new file each time: the directory is lp's, so nothing lp put there is
// written through.
void writePidFile(const char *state) {
  const std::string path = std::string(state) + "/" + kBaseName + ".pid";
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = std::to_string(getpid()) + "\n";
  if (write(fd, text.data(), text.size()) < 0) unlink(path.c_str());
  close(fd);
}

// Who typed the command: under sudo the user who ran sudo, else the real user. Only root's
// SUDO_USER counts; anyone else could set it.
std::string commandUser() {
  if (const char *sudoUser = std::getenv("SUDO_USER"); getuid() == 0 && sudoUser && getpwnam(sudoUser))
    return sudoUser;
  const passwd *account = getpwuid(getuid());
  return account ? account->pw_name : "";
}

}  // namespace

bool leaveRoot(int argc, char *argv[]) {
  std::string user = commandUser();
  bool server = startsServer(argc, argv);
  if (getuid() == 0) {
    if (!std::getenv("SNAP_COMMON")) setenv("SNAP_COMMON", kRootStateDir, 1);
    const char *state = std::getenv("SNAP_COMMON");
    // PAPPL puts a non-root server's socket (and reads a client's) in $TMPDIR.
    setenv("TMPDIR", state, 1);
    if (server) {
      const passwd *lp = getpwnam("lp");
      std::string adminGroup = adminGroupName(commandOption(argc, argv, "admin-group"));
      const group *admins = getgrnam(adminGroup.c_str());
      if (!lp || !admins) {
        fprintf(stderr, "%s: No user \"lp\" or group \"%s\"; not running as root.\n", kBaseName, adminGroup.c_str());
        return false;
      }
      if (!prepareStateDirectory(state, lp->pw_uid, admins->gr_gid)) return false;
      writePidFile(state);
    }
  }
  if (!dropRoot()) return false;
  // Root's commands are lp from here on; their requests still name the user who typed them.
  if (!server && !user.empty()) cupsSetUser(user.c_str());
  return true;
}

pappl_system_t *createSystem(int numOptions, cups_option_t *options, void *) {
  if (!dropRoot()) return nullptr;  // never serve as root, whoever calls
  int port = 0;
  if (const char *value = cupsGetOption("server-port", numOptions, options)) {
    char *end = nullptr;
    errno = 0;
    long parsed = std::strtol(value, &end, 10);
    if (parsed < 0 || parsed > 65535 || errno == ERANGE || *end) {
      fprintf(stderr, "%s: Bad 'server-port' value.\n", kBaseName);
      return nullptr;
    }
    port = static_cast<int>(parsed);
  }
  if (cupsGetOption("private-server", numOptions, options)) {
    // What PAPPL starts when a command finds no server: it would stay behind, with a state of its
    // own. A command needs the server the administrator runs.
    fprintf(stderr, "%s: No server is running; start one with \"%s server\" or the %s service.\n", kBaseName,
            kBaseName, kBaseName);
    return nullptr;
  }
  if (const char *value = cupsGetOption("converter-time-limit", numOptions, options)) {
    char *end = nullptr;
    long seconds = std::strtol(value, &end, 10);
    if (seconds <= 0 || seconds > 86400 || *end) {
      fprintf(stderr, "%s: Bad 'converter-time-limit' value.\n", kBaseName);
      return nullptr;
    }
    setConverterTimeLimit(static_cast<int>(seconds));
  }
  const char *authService = cupsGetOption("auth-service", numOptions, options);
  std::string pamService = authService && *authService ? authService : defaultAuthService();
  std::string spool = spoolDirectory(cupsGetOption("spool-directory", numOptions, options));
  const char *listen = cupsGetOption("listen-hostname", numOptions, options);
  // Loopback unless the administrator names an address ("*" for every interface): a printer
  // application is reached through the local scheduler or on purpose, never by accident.
  const char *listenOn = listen ? listen : "localhost";
  pappl_soptions_t serverFlags =
      serverOptionsForListener(serverOptions(cupsGetOption("server-options", numOptions, options)), listenOn);
  pappl_system_t *system =
      papplSystemCreate(serverFlags, kDisplayName, port,
                        "_print,_universal", spool.c_str(), cupsGetOption("log-file", numOptions, options),
                        logLevel(cupsGetOption("log-level", numOptions, options)), pamService.c_str(), false);
  if (!system) return nullptr;
  installAccessControl(system, pamService, adminGroupName(cupsGetOption("admin-group", numOptions, options)));
  if (const char *host = cupsGetOption("server-hostname", numOptions, options))
    papplSystemSetHostName(system, host);
  else if (!listen)
    papplSystemSetHostName(system, "localhost");  // the printer URIs must name where we listen
  papplSystemAddListeners(system, std::strcmp(listenOn, "*") == 0 ? nullptr : listenOn);
  registerPostScriptFilters(system);
  registerRasterFilters(system);
  addLabelStrings(system);
  // PAPPL's header shows only its icon and links: the application's name leads them.
  papplSystemAddLink(system, kDisplayName, "/", PAPPL_LOPTIONS_NAVIGATION);
  registerWebPages(system);
  for (void (*configure)(pappl_pr_driver_data_t &) : {configureRasterDriver, configurePostScriptDriver}) {
    pappl_pr_driver_data_t data{};
    configure(data);
    registerStreamedRunFilters(system, data.format);
    registerSpooledRasterFilter(system, data.format);
  }
  // The drivers before the state: loading a printer asks its driver. PAPPL's main loop then
  // leaves both alone.
  int numDrivers = 0;
  pappl_pr_driver_t *drivers = driverList(numDrivers);
  papplSystemSetPrinterDrivers(system, numDrivers, drivers, autoAddCallback, nullptr, driverCallback, nullptr);
  takeOverStateSaving(system, stateFilePath(kBaseName), spool);
  startOrdering(system);
  installServerStop(system);
  return system;
}
