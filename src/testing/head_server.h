// A loopback server that answers every request with a fixed head and never sends a body: a
// client that waits for the body it was promised hangs until its own time-out, one that judges
// the head first closes the connection at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pomex::testing {

class HeadOnlyServer {
 public:
  // `head`: the status line and header lines, without the blank line that ends them.
  explicit HeadOnlyServer(std::string head);
  ~HeadOnlyServer();
  HeadOnlyServer(const HeadOnlyServer&) = delete;
  HeadOnlyServer& operator=(const HeadOnlyServer&) = delete;

  std::string URL(std::string_view path) const;
  // Heads written so far, and connections the client closed after its head.
  int headsSent() const;
  // Waits until the client has closed `n` connections after their heads; false past `within`.
  bool WaitClosedByClient(int n, std::chrono::milliseconds within) const;

 private:
  void Serve();

  std::string head_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  int heads_ = 0;
  int closed_ = 0;
  std::thread thread_;
};

}  // namespace pomex::testing
