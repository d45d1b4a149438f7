// The HDB adapter: the site's upload form posted with the user's stored cookies, the new
// torrent's id read from the page the site redirects to, and the site's personalised torrent
// downloaded with the passkey. The form's category, codec and medium ids are here too.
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
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::hdb {

// The words of the personalised download.
inline constexpr commonhttp::DownloadTexts kDownloadTexts{
    .request_build = "trackers: HDB create personalized torrent request: %w",
    .request = "trackers: HDB download personalized torrent: %w",
    .status = "status %d",
    .read = "trackers: HDB read personalized torrent response: %w",
    .payload_check = commonhttp::DownloadPayloadCheck::kNonEmpty,
    .payload = "empty torrent response",
    .output_dir = "trackers: HDB create torrent output dir: %w",
    .write = "trackers: HDB write torrent output: %w",
};

inline constexpr std::string_view kTrackerID = "HDB";
inline constexpr std::string_view kDescriptionGroup = "hdb";
inline constexpr std::chrono::seconds kRequestTimeout{40};
// Of a refused upload's page only this much is read for its detail.
inline constexpr size_t kRefusalDetailBytes = 1024;

// Keeps no state: concurrent uploads each build their own request and client.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the upload's form carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

// The tracker accounts' check: the stored cookies against the upload page (HDB has no login); nil when a live session
// exists.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req);
// Whether a page is HDB's upload form (its action and a file or category field).
bool LooksLikeUploadPage(std::string_view body);

// The `url` setting without trailing "/", or the site's own address.
std::string baseURL(const config::TrackerConfig& tc);

int hdbCategoryID(const api::PreparedMetadata& meta);
int hdbCodecID(const api::PreparedMetadata& meta);
int hdbMediumID(const api::PreparedMetadata& meta);
std::string resolveHDBType(const api::PreparedMetadata& meta);
// The type words of a release: letter case and separators dropped; "MOVIE" and "TV" are categories.
std::string normalizeHDBType(std::string_view text);
bool isHDBCategoryType(std::string_view text);
std::string inferHDBTypeFromSource(std::string_view source);
std::string inferHDBTypeFromPath(std::string_view path);
bool isHDBMovieCategory(const api::PreparedMetadata& meta);
bool isHDBTVCategory(const api::PreparedMetadata& meta);

std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
std::map<std::string, std::string> buildUploadFields(int category, int codec, int medium, std::string_view description,
                                                     const api::PreparedMetadata& meta, const config::Config& cfg);
Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta);
// "" without an id or a passkey.
std::string buildHDBDownloadURL(std::string_view uploadURL, std::string_view id, std::string_view passkey,
                                const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::hdb
