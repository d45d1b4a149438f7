// A real qbittorrent-nox for tests: on 127.0.0.1 with a profile of its own (no DHT, LSD, PeX or
// UPnP), optionally behind a Web UI login, stopped with the object.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"

namespace pomex::testing {

inline constexpr std::chrono::milliseconds kQbitPoll{100};
inline constexpr std::chrono::seconds kQbitStartLimit{30};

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

  // Polls the Web UI until it answers; false when it never does within kQbitStartLimit.
  bool WaitReady() const;
  // "http://127.0.0.1:<port>"
  std::string BaseURL() const;
  int WebPort() const { return web_port_; }

 private:
  int web_port_;
  int peer_port_;
  CancelFunc cancel_;
  std::jthread runner_;
};

// "@ByteArray(<salt>:<key>)": qBittorrent's stored form of a Web UI password (PBKDF2-SHA512).
std::string QbittorrentPasswordHash(std::string_view password);
// A free TCP port on 127.0.0.1 (released before it is returned).
int FreeLoopbackPort();

}  // namespace pomex::testing
