// The HDS adapter: the stored cookies, one multipart POST of the site's upload page (with an
// NFO found beside the release), redirects followed, and the torrent id of the download link in
// the final address, else in the page's one link that names it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "endpoints/endpoints.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::hds {

inline constexpr std::string_view kTrackerID = "HDS";
inline constexpr std::string_view kDescriptionGroup = "hds";
// Where requests go, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "hds_site";
inline constexpr std::string_view kCookieDomain = "hd-space.org";
inline constexpr std::string_view kTorrentSource = "HD-Space";
inline constexpr std::string_view kReasonResolution = "resolution must be at least 720p";
inline constexpr std::string_view kReasonNoIMDb = "missing IMDb ID";
inline constexpr int64_t kReplyLimit = 65536;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::optional<commonhttp::FileField> nfo;
  std::string blocked;
};

class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  // site: where the adapter goes (HDS's own address unless a test moves it).
  explicit definition(std::string site) : SiteAdapter(kTrackerID), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the form's filename carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::string site_ = endpoints::Base(kSiteEndpoint);
};

std::shared_ptr<Definition> New();

std::string buildDescription(const config::Config& app, const std::shared_ptr<api::Logger>& logger,
                             const api::PreparedMetadata& meta, const DescriptionAssets& assets);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images);
int resolveCategoryID(const api::PreparedMetadata& meta);
// The form's filename: the release name, else the file's or the source's own name.
std::string resolveName(const api::PreparedMetadata& meta);
std::string resolveGenres(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description);
std::string validateUpload(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::hds
