/*
 * Starts a dbus-daemon child on a unix socket in a scratch directory, using a generated
 * configuration, and returns once the daemon prints its address on a pipe; the destructor sends
 * SIGTERM and reaps it. MessageListener opens a private connection, registers, must become primary
 * owner of its name, and then runs serve() on its own thread. That thread records showMessage
 * strings under mutex_, while messages() polls them.
 */
#include "support/private_bus.h"

#include <chrono>
#include <csignal>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Used when policyXml is empty: anyone may connect, own any name, and send or receive anything.
const char kOpenPolicy[] = R"(  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
)";

}  // namespace

PrivateBus::PrivateBus(const std::string &policyXml, const std::string &includeFile) {
  // A server that drops root (the printer application) must still reach the socket.
  chmod(dir_.path.c_str(), 0755);
  address_ = "unix:path=" + dir_.file("bus");
  std::string config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                       "  <listen>" + address_ + "</listen>\n  <auth>EXTERNAL</auth>\n" +
                       (policyXml.empty() ? std::string(kOpenPolicy) : policyXml);
  if (!includeFile.empty()) config += "  <include>" + includeFile + "</include>\n";
  config += "</busconfig>\n";
  std::string configFile = dir_.write("bus.conf", config);

  int ready[2];
  // Close-on-exec keeps both pipe ends out of the daemon, except the copy placed on descriptor 3.
  if (pipe2(ready, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  const std::string configArgument = "--config-file=" + configFile;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(ready[1], 3);  // dup2 clears close-on-exec on the copy
    // Its complaints about resource limits are no business of the tests.
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    execlp("dbus-daemon", "dbus-daemon", configArgument.c_str(), "--nofork", "--nopidfile", "--print-address=3",
           static_cast<char *>(nullptr));
    // Exit code 127 when dbus-daemon cannot be run; the parent's read then sees end of file and
    // throws.
    _exit(127);
  }
  close(ready[1]);
  // The daemon prints its address once it listens.
  char buf[512];
  // One read is enough, because any bytes mean the daemon is listening; 0 bytes or an error
  // throws.
  ssize_t n = read(ready[0], buf, sizeof buf);
  close(ready[0]);
  if (n <= 0) throw std::runtime_error("dbus-daemon did not start");
}

PrivateBus::~PrivateBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

MessageListener::MessageListener(const std::string &address, const std::string &name, unsigned flags) {
  // Thread support is enabled before the connection is made, because serve() uses the connection
  // from a second thread.
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  // A private connection must register (Hello) before it can request a name; either failure closes
  // and unrefs what was opened.
  if (!connection_ || !dbus_bus_register(connection_, &error)) {
    std::string message = error.message ? error.message : "no connection";
    dbus_error_free(&error);
    if (connection_) {
      dbus_connection_close(connection_);
      dbus_connection_unref(connection_);
    }
    throw std::runtime_error("listener cannot connect: " + message);
  }
  // A lost bus then ends serve()'s loop instead of exiting the test process.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  int reply = dbus_bus_request_name(connection_, name.c_str(), flags, &error);
  dbus_error_free(&error);
  if (reply != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    throw std::runtime_error("listener cannot own " + name);
  }
  thread_ = std::thread([this] { serve(); });
}

MessageListener::~MessageListener() {
  // serve() checks stop_ each time read_write returns, within about 50 ms, so the join finishes
  // soon.
  stop_ = true;
  thread_.join();
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

void MessageListener::serve() {
  while (!stop_ && dbus_connection_read_write(connection_, 50)) {
    while (DBusMessage *message = dbus_connection_pop_message(connection_)) {
      if (dbus_message_is_method_call(message, "local.jasd.jasdbus", "showMessage")) {
        const char *text = nullptr;
        // A call without a string argument is not recorded but still gets its reply.
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
          std::lock_guard<std::mutex> lock(mutex_);
          texts_.emplace_back(text);
        }
        if (DBusMessage *reply = dbus_message_new_method_return(message)) {
          dbus_connection_send(connection_, reply, nullptr);
          dbus_message_unref(reply);
        }
      }
      dbus_message_unref(message);
    }
  }
}

std::vector<std::string> MessageListener::messages(size_t count, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Returns a copy of everything received so far once count is reached or the deadline has
      // passed; a count of 0 returns at once.
      if (texts_.size() >= count || std::chrono::steady_clock::now() > deadline) return texts_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
