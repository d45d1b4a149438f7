// The TL adapter. With `api_upload` on, a multipart POST to the site's API carrying the passkey
// as a form field, answered with the new torrent's id as plain text; otherwise the site's web
// form with the stored cookies, answered by a redirect to the success page that names the id.
// The tracker's own torrent is written with the passkey's announce address afterwards.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::tl {

inline constexpr std::string_view kTrackerID = "TL";
inline constexpr std::string_view kDescriptionGroup = "tl";
inline constexpr std::string_view kAPIUploadPath = "/torrents/upload/apiupload";
inline constexpr std::string_view kFormUploadPath = "/torrents/upload/";
inline constexpr std::string_view kSuccessPrefix = "/successfulupload?torrentID=";
inline constexpr std::string_view kTorrentSource = "TorrentLeech.org";
inline constexpr std::string_view kAnnounceHost = "https://tracker.torrentleech.org";
inline constexpr std::chrono::seconds kUploadTimeout{30};
inline constexpr int64_t kFailureBodyLimit = 65536;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  bool api = false;
  std::string endpoint;
  std::shared_ptr<web::CookieJar> jar;  // the web form's stored cookies
};

// Keeps no state: concurrent uploads each build their own request, client and jar.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the form's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

std::string baseURL(const config::TrackerConfig& tc);
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images);
std::string resolveCategory(const api::PreparedMetadata& meta);
std::string resolveName(const api::PreparedMetadata& meta);
// The passkey's announce address first; empty without a passkey.
std::vector<std::string> announceList(const config::TrackerConfig& tc);

}  // namespace pomex::trackers::impl::tl
