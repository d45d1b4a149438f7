// The DC adapter: one multipart POST to the site's upload API with the key in "X-Api-Key", a
// JSON answer naming the new torrent, and the tracker's own torrent written afterwards when an
// announce address is set.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::dc {

inline constexpr std::string_view kTrackerID = "DC";
inline constexpr std::string_view kDescriptionGroup = "dc";
inline constexpr std::string_view kUploadPath = "/api/v1/torrents/upload";
inline constexpr std::chrono::seconds kUploadTimeout{45};
inline constexpr int64_t kFailureBodyLimit = 65536;
// The source tag of DC's own torrent: the site's name as its domain.
inline constexpr std::string_view kTorrentSource = "digitalcore.club";

// Everything one upload (or its dry run) needs, built before anything is sent.
struct uploadState {
  std::string torrentPath;
  std::string name;
  std::string description;
  std::string darodirar;
  std::map<std::string, std::string> fields;
  std::string blockReason;  // "" when the upload may go
};

// Keeps no state: concurrent uploads each build their own request and client.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the upload carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

// The site's base address (the catalog's, or the `url` setting where the site table allows it).
std::string baseURL(const config::TrackerConfig& tc);

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets);
// DC's category id for the release (see the table in the .cpp).
int resolveCategoryID(const api::PreparedMetadata& meta);
// "tt" + the id without padding, or "" without one.
std::string resolveIMDbID(const api::PreparedMetadata& meta);
// The scene name + " [UNRAR]" for a scene release, else the cleaned release name.
std::string resolveUploadName(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::dc
