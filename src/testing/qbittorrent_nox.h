// A real qbittorrent-nox for tests: on 127.0.0.1 with a profile of its own (no DHT, LSD, PeX,
// UPnP or peer-country look-ups), optionally behind a Web UI login, stopped with the object.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"

namespace pomex::testing {

inline constexpr std::chrono::milliseconds kQbitPoll{100};
// Only a backstop: on a loaded two-core machine the start can take long. A start that failed
// is told from a slow one by the program's own log and its exit, not by this limit.
inline constexpr std::chrono::minutes kQbitStartLimit{5};
// Starts that lost a port to another program before the restart gives up.
inline constexpr int kQbitStartAttempts = 5;
// How long a test waits for the program to reach a state (a check's end, an announce): again
// only a backstop, never what a test measures.
inline constexpr std::chrono::minutes kQbitWaitLimit{5};

// Calls done every kQbitPoll until it returns true; false when kQbitWaitLimit passed first.
template <class F>
bool PollQbitUntil(F&& done) {
  const auto until = std::chrono::steady_clock::now() + kQbitWaitLimit;
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kQbitPoll);
  }
}

class QbittorrentNox {
 public:
  struct Options {
    // Empty: the Web UI takes requests from 127.0.0.1 without a login.
    std::string username;
    std::string password;
  };

  // Starts the program with its profile under profile_root (created).
  QbittorrentNox(const std::filesystem::path& profile_root, Options options);
  ~QbittorrentNox();
  QbittorrentNox(const QbittorrentNox&) = delete;
  QbittorrentNox& operator=(const QbittorrentNox&) = delete;

  // Waits until this instance's own log says it listens on its Web UI and peer ports and the
  // Web UI answers. A start that found a port taken (tests run in parallel) is made again on
  // fresh ports, so WebPort() and BaseURL() are only final once this returned true. False, with
  // the reason and the program's log on stderr, when it is never ready within kQbitStartLimit.
  bool WaitReady();
  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  int WebPort() const { return web_port_; }

 private:
  void start();
  void stop();
  std::filesystem::path logPath() const;

  std::filesystem::path root_;
  std::string auth_;  // the Web UI's login lines of the profile
  int web_port_ = 0;
  int peer_port_ = 0;
  CancelFunc cancel_;
  std::shared_ptr<std::atomic<bool>> exited_;
  std::jthread runner_;
};

// "@ByteArray(<salt>:<key>)": qBittorrent's stored form of a Web UI password (PBKDF2-SHA512).
std::string QbittorrentPasswordHash(std::string_view password);
// A port on 127.0.0.1 that is free for TCP and UDP now and lies outside the range the system
// hands out to bind(0) and outgoing connections, so no other test's server or client can take
// it before the caller's program binds it. Picked at random: two callers may still choose the
// same one, which their start-up has to notice.
int FreeLoopbackPort();

}  // namespace pomex::testing
