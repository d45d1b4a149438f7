// The TVC adapter: one multipart POST of TVC's own form to the site's upload API, the key in the
// query string, the torrent address read from the JSON answer, and the tracker's own torrent
// written with the announce address afterwards.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/tvc/payload.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::tvc {

inline constexpr std::string_view kUploadPath = "/api/torrents/upload";
inline constexpr std::string_view kUserAgent = "Mozilla/5.0";
inline constexpr std::chrono::seconds kUploadTimeout{30};
// A refusal's body is read only this far; a success is read whole.
inline constexpr int64_t kFailureBodyLimit = 65536;
// The source tag of TVC's own torrent.
inline constexpr std::string_view kTorrentSource = "TVCHAOS";

// Keeps no state: concurrent uploads each build their own request and client.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the form's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

// The site's base address: the tracker's `url` setting when it is an http(s) address, else
// TVC's own.
std::string baseURL(const config::TrackerConfig& tc);
// The last path element of the address once trailing "/" are dropped (the whole text without "/").
std::string torrentIDFromURL(std::string_view url);

}  // namespace pomex::trackers::impl::tvc
