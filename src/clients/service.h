// The torrent-client service: hands torrents to the configured clients (qBittorrent, the jyn
// proxy in front of it, watch folders) and searches the qBittorrent clients for torrents of the
// release being prepared.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/services.h"
#include "config/config.h"

namespace pomex::clients {

// After an add, qBittorrent is asked for the torrent's state every kStateInterval until the
// state leaves its checking states, for kStateSettleLimit at the most: a longer check goes on
// being read whenever the upload's row is (ReadInjected).
inline constexpr std::chrono::seconds kStateSettleLimit{20};
inline constexpr std::chrono::milliseconds kStateInterval{250};
// A torrent the client holds and was told to check again (pointed at its files) may answer its
// state from before the check for a while: an error read in that time is not its answer yet,
// unless a check was seen to begin.
inline constexpr std::chrono::seconds kCheckStartGrace{5};
// The limit of one read of the states again (login and list), per client.
inline constexpr std::chrono::seconds kStateReadTimeout{5};

// What qBittorrent says once it no longer lists a torrent it was seen to hold.
inline constexpr std::string_view kQbitTorrentGone = "qBittorrent no longer holds the torrent: it is not seeding";

class Service final : public api::ClientService {
 public:
  // Waits out an injection delay; fails when ctx ends first.
  using Sleeper = std::function<Status(const Context& ctx, std::chrono::seconds delay)>;
  // How long and how often an add's state is read until it settles.
  struct StateReads {
    std::chrono::milliseconds limit = kStateSettleLimit;
    std::chrono::milliseconds interval = kStateInterval;
    std::chrono::milliseconds checkStart = kCheckStartGrace;
  };

  // A copy of the settings; a null logger discards everything.
  Service(config::Config cfg, std::shared_ptr<api::Logger> logger);

  // Replaces the real wait before each injection (tests record the delays instead of waiting).
  void SetSleeper(Sleeper sleep) { sleep_ = std::move(sleep); }
  void SetStateReads(StateReads reads) { stateReads_ = reads; }

  Result<api::InjectResult> Inject(const Context& ctx, api::PreparedMetadata meta, api::TorrentResult torrent) override;
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context& ctx, api::PreparedMetadata meta) override;

  // The answers of earlier injections, each read again from its qBittorrent client by its hash:
  // the state the client gives now, or kQbitTorrentGone for a torrent it was seen to hold and no
  // longer lists. An answer held for another tracker, without a hash, of a client that is no
  // longer a qBittorrent one, or whose client cannot be reached (logged) comes back as it was.
  std::vector<api::ClientInjection> ReadInjected(const Context& ctx, std::vector<api::ClientInjection> answers) const;
  // The same, saying of each answer whether its client answered for it now. One with nothing to
  // ask (held for another tracker, without a hash, of a client that is not a qBittorrent one)
  // counts as read: no reading would tell more of it.
  api::ClientReading ReadInjectedNow(const Context& ctx, std::vector<api::ClientInjection> answers) const;

  const config::Config& cfg() const { return cfg_; }
  api::Logger& logger() const { return *logger_; }

 private:
  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  Sleeper sleep_ = [](const Context& ctx, std::chrono::seconds delay) { return SleepContext(ctx, delay); };
  StateReads stateReads_;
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
