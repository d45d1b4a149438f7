// The PTS adapter: the stored cookies, one multipart POST of the classic upload form that must
// be answered by a redirect, and the id of the download link in its Location (or its page).
// The site expects Mandarin audio or subtitles; a release without either waits for the user.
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
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::pts {

inline constexpr std::string_view kTrackerID = "PTS";
inline constexpr std::string_view kDescriptionGroup = "pts";
// Where requests go, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "pts_site";
inline constexpr std::string_view kTorrentSource = "[www.ptskit.org] PTSKIT";
inline constexpr std::string_view kMandarinKey = "mandarin_override";
inline constexpr std::string_view kReasonNoMandarin =
    "missing Mandarin audio/subtitles; answer the override questionnaire to continue";
inline constexpr int64_t kReplyLimit = 65536;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::optional<api::TrackerQuestionnaire> questionnaire;
  std::string blocked;
};

class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  // site: where the adapter goes (PTS's own address unless a test moves it).
  explicit definition(std::string site) : SiteAdapter(kTrackerID), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the upload's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::string site_ = endpoints::Base(kSiteEndpoint);
};

std::shared_ptr<Definition> New();

// The cookie domain of a site address: its host without the first label.
// The form's name: the release name, else the title, else the file name.
std::string resolveName(const api::PreparedMetadata& meta);
std::string cookieDomain(std::string_view site);
Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx,
                                                                            const UploadRequest& req,
                                                                            const std::string& site);
std::string buildDescription(const api::PreparedMetadata& meta, const DescriptionAssets& assets);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& screenshots);
std::string resolveType(const api::PreparedMetadata& meta);
bool hasMandarin(const api::PreparedMetadata& meta);
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const api::PreparedMetadata& meta);
std::string validateUpload(const api::PreparedMetadata& meta);
// The id of the download link in the Location header, else in the page; "" when neither has one.
std::string parseUploadID(const commonhttp::Reply& reply);

}  // namespace pomex::trackers::impl::pts
