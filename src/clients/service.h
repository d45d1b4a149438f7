// The torrent-client service: hands torrents to the configured clients (qBittorrent, the jyn
// proxy in front of it, watch folders) and searches the qBittorrent clients for torrents of the
// release being prepared.
#pragma once

#include <memory>

#include "api/logger.h"
#include "api/services.h"
#include "config/config.h"

namespace pomex::clients {

class Service final : public api::ClientService {
 public:
  // A copy of the settings; a null logger discards everything.
  Service(config::Config cfg, std::shared_ptr<api::Logger> logger);

  Result<api::InjectResult> Inject(const Context& ctx, api::PreparedMetadata meta, api::TorrentResult torrent) override;
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context& ctx, api::PreparedMetadata meta) override;

  const config::Config& cfg() const { return cfg_; }
  api::Logger& logger() const { return *logger_; }

 private:
  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
};

std::shared_ptr<Service> NewService(const config::Config& cfg, std::shared_ptr<api::Logger> logger);

}  // namespace pomex::clients
