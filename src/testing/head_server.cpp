/*
 * Answers HTTP requests on loopback with a fixed response head and never a body, then watches for
 * the client to hang up. One thread serves one connection at a time, and later clients wait in the
 * listen queue. The counters are shared with the test under the mutex.
 */
#include "testing/head_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace pomex::testing {
namespace {

// How often the accept and read loops look at the stop flag.
constexpr int kHeadServerPollMs = 50;
// A client that keeps the connection open longer than this is taken as still waiting.
constexpr auto kHeadServerHold = std::chrono::seconds(30);

// A hang-up or error also counts as readable, and the recv that follows then reports it.
bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

HeadOnlyServer::HeadOnlyServer(std::string head) : head_(std::move(head) + "\r\n\r\n") {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 8);
  // Port 0 let the kernel choose, so the real port is read back before the thread starts.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HeadOnlyServer::~HeadOnlyServer() {
  // Stop, join, close: the thread polls the listening socket until it sees the flag, so the
  // descriptor must outlive it.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string HeadOnlyServer::URL(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int HeadOnlyServer::headsSent() const {
  std::lock_guard lock(mu_);
  return heads_;
}

bool HeadOnlyServer::WaitClosedByClient(int n, std::chrono::milliseconds within) const {
  std::unique_lock lock(mu_);
  // The count runs from the server's start, so n includes closes before this call.
  return cv_.wait_for(lock, within, [&] { return closed_ >= n; });
}

void HeadOnlyServer::Serve() {
  while (!stop_) {
    if (!WaitReadable(listen_fd_, kHeadServerPollMs)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    while (!stop_ && request.find("\r\n\r\n") == std::string::npos) {
      if (!WaitReadable(fd, kHeadServerPollMs)) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    // MSG_NOSIGNAL turns a vanished client into a failed send instead of a fatal SIGPIPE.
    if (::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head_.size())) {
      std::lock_guard lock(mu_);
      ++heads_;
    }
    auto until = std::chrono::steady_clock::now() + kHeadServerHold;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      if (!WaitReadable(fd, kHeadServerPollMs)) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Both an orderly close and a reset count as closed; running out the hold time does not.
      if (n <= 0) {
        {
          std::lock_guard lock(mu_);
          ++closed_;
        }
        cv_.notify_all();
        break;
      }
    }
    ::close(fd);
  }
}

}  // namespace pomex::testing
