// The IS adapter: the stored cookies, one multipart POST of the classic upload form (with an
// NFO found beside the release), redirects followed, and success read from the final address,
// else from the one link of the page that names the torrent, else a thank-you text.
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
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::is {

inline constexpr std::string_view kTrackerID = "IS";
inline constexpr std::string_view kDescriptionGroup = "is";
// Where requests go, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "is_site";
inline constexpr std::string_view kReasonNoPoster = "missing poster URL";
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
  // site: where the adapter goes (IS's own address unless a test moves it).
  explicit definition(std::string site) : SiteAdapter(kTrackerID), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveSubject, as the form's subject carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::string site_ = endpoints::Base(kSiteEndpoint);
};

std::shared_ptr<Definition> New();

std::string buildDescription(const std::string& dbPath, const config::Config& app, const api::PreparedMetadata& meta,
                             const DescriptionAssets& assets);
std::string buildMessage(const api::PreparedMetadata& meta);
int resolveCategoryID(const api::PreparedMetadata& meta);
std::string resolveSubject(const api::PreparedMetadata& meta);
std::string resolvePoster(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
std::string categoryOf(const api::PreparedMetadata& meta);
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc);

// The reply's judgement: success (with the id when the site named one) or nothing.
struct Judgement {
  bool success = false;
  std::string id;
};
// The final address first; then the page's one link that names a torrent (links naming
// different torrents name none); then the thank-you texts.
Judgement successfulUploadResponse(std::string_view finalURL, std::string_view body);

}  // namespace pomex::trackers::impl::is
