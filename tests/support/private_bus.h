// A private D-Bus daemon on a unix socket, and a stand-in for the desktop message service that
// records every "showMessage" text, for tests of the filters' notifications.
#pragma once

#include "support/run_program.h"

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class PrivateBus {
 public:
  // policyXml: the <policy> elements of the bus; the default lets everyone own and send anything.
  // includeFile: a bus configuration file to include (the shipped policy file).
  explicit PrivateBus(const std::string &policyXml = "", const std::string &includeFile = "");
  ~PrivateBus();
  PrivateBus(const PrivateBus &) = delete;
  PrivateBus &operator=(const PrivateBus &) = delete;

  // The value for DBUS_SYSTEM_BUS_ADDRESS.
  const std::string &address() const { return address_; }
  const std::string &socketDir() const { return dir_.path; }

 private:
  ScratchDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// Owns a bus name on its own thread and records the string argument of every "showMessage"
// call on interface "local.jasd.jasdbus" (answering each with an empty reply).
class MessageListener {
 public:
  // flags: the request-name flags; the name must become ours.
  MessageListener(const std::string &address, const std::string &name = "com.tavolen.jasui", unsigned flags = 0);
  ~MessageListener();
  MessageListener(const MessageListener &) = delete;
  MessageListener &operator=(const MessageListener &) = delete;

  // The texts received so far, after waiting up to seconds for at least count of them.
  std::vector<std::string> messages(size_t count = 0, int seconds = 10);

 private:
  void serve();
  struct DBusConnection *connection_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::thread thread_;
};
