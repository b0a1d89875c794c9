/*
 * Stands in for a network printer on a loopback port the kernel chooses. An acceptor thread polls
 * the listener every 100 ms so it can notice stopping_. Each accepted connection gets its own slot
 * in connections_ and its own reader thread, which appends to that slot under mutex_. received()
 * and connections() lock the same mutex, so a test can read them while jobs are still arriving.
 */
#include "support/socket_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

SocketPrinter::SocketPrinter() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // With port zero, the kernel picks a free port; getsockname then reads it back into address, and
  // that call needs size.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
    // The constructor throws here, so the destructor never runs and the socket has to be closed
    // now.
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { serve(); });
}

SocketPrinter::~SocketPrinter() {
  // The acceptor is joined first because it is the only thread that adds to readers_, so the
  // vector no longer changes while the loop below walks it.
  stopping_ = true;
  acceptor_.join();
  for (std::thread &reader : readers_) reader.join();
  close(listener_);
}

void SocketPrinter::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The slot is fixed when the connection is accepted, so each connection's bytes stay apart and
    // in accept order, whatever order the readers run in.
    size_t slot;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      slot = connections_.size();
      connections_.emplace_back();
    }
    // Read until the sender closes; a connection left open ends with the printer object.
    readers_.emplace_back([this, fd, slot] {
      char buffer[65536];
      while (!stopping_) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        std::lock_guard<std::mutex> guard(mutex_);
        connections_[slot].append(buffer, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
}

std::string SocketPrinter::received() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string all;
  for (const std::string &bytes : connections_) all += bytes;
  return all;
}

size_t SocketPrinter::connections() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return connections_.size();
}
