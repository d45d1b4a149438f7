// The BHD adapter: one multipart POST to the site's upload API whose path carries the API key,
// answered with JSON; one repeat with "imdb_id" 1 when the site refuses the IMDb id; the
// tracker's own torrent written afterwards when an announce address is set. The form fields,
// the container check and the media dump, and BHD's own description, are here too.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "services/bbcode/clean.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::bhd {

inline constexpr std::string_view kTrackerID = "BHD";
inline constexpr std::string_view kDescriptionGroup = "bhd";
inline constexpr std::chrono::seconds kUploadTimeout{45};
// No reply of the API is longer; a longer one fails the read.
inline constexpr int64_t kReplyLimit = 65536;

struct uploadState {
  std::string torrentPath;
  std::string mediaDump;
  std::string description;
  std::map<std::string, std::string> fields;
};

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

std::string baseURL(const config::TrackerConfig& tc);

// Form fields.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string resolveCategoryID(const api::PreparedMetadata& meta);
std::vector<std::string> resolveTags(const api::PreparedMetadata& meta);
// The edition text and whether it is a custom one; nullopt for no edition.
std::optional<std::pair<std::string, bool>> resolveEdition(const std::vector<std::string>& tags,
                                                           const api::PreparedMetadata& meta);
std::string resolveRegion(std::string_view region);
Status validateBHDContainer(const api::PreparedMetadata& meta);
Result<std::string> resolveMediaDump(std::string_view dbPath, const api::PreparedMetadata& meta);

// Description.
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const DescriptionAssets& assets);
std::string buildDiscSection(std::string_view dbPath, const api::PreparedMetadata& meta);
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& shots, int64_t max);
std::vector<api::ScreenshotImage> screenshotsFromReport(const std::vector<services::bbcode::Image>& images);
std::string stripZQSignature(std::string_view text);
std::string readBDInfoNoErr(std::string_view dbPath, const api::PreparedMetadata& meta);

// The id in an accepted reply's download link, or "".
std::string extractTorrentID(std::string_view base, std::string_view message);

}  // namespace pomex::trackers::impl::bhd
