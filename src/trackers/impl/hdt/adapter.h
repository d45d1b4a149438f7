// The HDT adapter: the stored cookies and the upload page's form token, one multipart POST of
// the upload form (with an NFO found beside the release), redirects followed, and success read
// from a details link or the site's success text.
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
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::hdt {

inline constexpr std::string_view kTrackerID = "HDT";
inline constexpr std::string_view kDescriptionGroup = "hdt";
// The site when no url is set, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "hdt_site";
inline constexpr std::string_view kTorrentSource = "hd-torrents.net";
inline constexpr std::string_view kDryRunToken = "dry-run-token";
inline constexpr std::string_view kReasonNoResolution = "missing resolution";
inline constexpr int64_t kReplyLimit = 65536;
// The token sits in the upload form: no page needs more than this to show it.
inline constexpr int64_t kTokenPageLimit = 4 << 20;

// Where the site is: the `url` setting's host as a secure-web address (HDT's own address when
// blank). insecureForTest keeps the setting's own scheme (the loopback fake).
std::string resolveBaseURL(std::string_view configured, bool insecureForTest = false);

class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  explicit definition(bool insecureForTest) : SiteAdapter(kTrackerID), insecureForTest_(insecureForTest) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the form's filename carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  bool insecureForTest_ = false;
};

std::shared_ptr<Definition> New();

std::string resolveName(const api::PreparedMetadata& meta);
int resolveCategoryID(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images);
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& description, const std::string& token);

}  // namespace pomex::trackers::impl::hdt
