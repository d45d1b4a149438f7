// The HDT adapter. The site's upload page gives a form token; the form goes back to the same
// page with the stored cookies, and success is a details link (or the site's success text) in
// the final address or the page.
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
#include "config/config.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/forms.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::hdt {

inline constexpr std::string_view kTrackerID = "HDT";
inline constexpr std::string_view kDescriptionGroup = "hdt";
inline constexpr std::string_view kDefaultBaseURL = "https://hd-torrents.net";
inline constexpr std::string_view kDefaultHost = "hd-torrents.net";
inline constexpr std::string_view kTorrentSource = "hd-torrents.net";
inline constexpr std::string_view kUploadPath = "/upload.php";
inline constexpr std::string_view kDetailsPath = "/details.php?id=";
inline constexpr std::string_view kDryRunToken = "dry-run-token";
inline constexpr std::string_view kSuccessText = "Upload successful!";
inline constexpr int64_t kFailureBodyLimit = 65536;
// The token sits in the upload form near the top of the page; nothing past this is read.
inline constexpr int64_t kTokenPageLimit = int64_t{1} << 20;

struct uploadState {
  std::string baseURL;
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::optional<commonhttp::FileField> nfo;
  std::string blocked;
  std::shared_ptr<web::CookieJar> jar;
};

// Keeps no state: concurrent uploads each build their own requests, clients and jar.
class definition final : public Definition, public UploadDryRunBuilder, public DescriptionBuilder {
 public:
  std::string Name() const override;
  Result<api::UploadSummary> Upload(const Context& ctx, const UploadRequest& req) override;
  Result<api::TrackerDryRunEntry> BuildUploadDryRun(const Context& ctx, const UploadRequest& req) override;
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
};

std::shared_ptr<Definition> New();

// The site address of the `url` setting: its host (port kept) on the secure web.
std::string resolveBaseURL(std::string_view setting);
// The upload and dry run against a given site address (the loopback fakes are plain HTTP).
Result<api::UploadSummary> uploadTo(const Context& ctx, const UploadRequest& req, const std::string& base);
Result<api::TrackerDryRunEntry> dryRunTo(const Context& ctx, const UploadRequest& req, const std::string& base);

std::string resolveName(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
int resolveCategoryID(const api::PreparedMetadata& meta);
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description, const std::string& token);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images);
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets);

}  // namespace pomex::trackers::impl::hdt
