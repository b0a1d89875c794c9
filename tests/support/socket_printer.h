// A printer on a loopback socket (the AppSocket/JetDirect protocol: a connection, the job's
// bytes, the end of the connection) whose received bytes the test reads. Each connection is kept
// apart, in the order it was accepted. Stops listening when the object goes.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SocketPrinter {
 public:
  SocketPrinter();
  ~SocketPrinter();
  SocketPrinter(const SocketPrinter &) = delete;
  SocketPrinter &operator=(const SocketPrinter &) = delete;

  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // What every connection has brought so far, one after the other.
  std::string received() const;
  size_t connections() const;

 private:
  void serve();
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> connections_;
  std::vector<std::thread> readers_;
  std::thread acceptor_;
};
