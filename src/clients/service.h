// The torrent-client service: hands torrents to the configured clients (qBittorrent, the jyn
// proxy in front of it, watch folders) and searches the qBittorrent clients for torrents of the
// release being prepared.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/services.h"
#include "config/config.h"

namespace pomex::clients {

class Service final : public api::ClientService {
 public:
  // Waits out an injection delay; fails when ctx ends first.
  using Sleeper = std::function<Status(const Context& ctx, std::chrono::seconds delay)>;

  // A copy of the settings; a null logger discards everything.
  Service(config::Config cfg, std::shared_ptr<api::Logger> logger);

  // Replaces the real wait before each injection (tests record the delays instead of waiting).
  void SetSleeper(Sleeper sleep) { sleep_ = std::move(sleep); }

  Result<api::InjectResult> Inject(const Context& ctx, api::PreparedMetadata meta, api::TorrentResult torrent) override;
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context& ctx, api::PreparedMetadata meta) override;

  const config::Config& cfg() const { return cfg_; }
  api::Logger& logger() const { return *logger_; }

 private:
  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  Sleeper sleep_ = [](const Context& ctx, std::chrono::seconds delay) { return SleepContext(ctx, delay); };
};

// What one qBittorrent client answered a login with the stored settings; Message is written for
// the settings screen.
struct ClientLoginCheck {
  std::string Client;
  bool OK = false;
  std::string Message;
};

// Logs in to every qBittorrent client of the settings, in name order; other clients have no
// login and are not listed.
std::vector<ClientLoginCheck> CheckClientLogins(const Context& ctx, const config::Config& cfg);

std::shared_ptr<Service> NewService(const config::Config& cfg, std::shared_ptr<api::Logger> logger);

}  // namespace pomex::clients
