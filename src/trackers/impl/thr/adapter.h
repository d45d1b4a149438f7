// The THR adapter: a fresh web login for every upload and dry run, one multipart POST of the
// classic upload form with the release's report as its NFO, and success read from the address
// the site redirects to.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "endpoints/endpoints.h"
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::thr {

inline constexpr std::string_view kTrackerID = "THR";
inline constexpr std::string_view kDescriptionGroup = "thr";
// The site the form goes to: fixed, whatever the `url` setting (which only moves the login).
inline constexpr std::string_view kSiteURL = "https://www.torrenthr.org";
// Where requests go: the endpoint table's THR site (kSiteURL is what the description names).
inline constexpr std::string_view kSiteEndpoint = "thr_site";
inline constexpr std::string_view kUploadPath = "/takeupload.php";
inline constexpr std::string_view kTorrentSource = "[https://www.torrenthr.org] TorrentHR.org";
inline constexpr int64_t kReplyLimit = 65536;

// "trackers: THR login failed": the site refused the credentials.
extern const Error& ErrLoginFailed;

// A logged-in session: the cookies the login left.
struct Session {
  std::shared_ptr<web::CookieJar> jar;
};

// Logs in with the tracker settings' user name and password at the `url` setting (THR's own
// address when blank). Refusals wrap ErrLoginFailed.
Result<Session> LoginSession(const Context& ctx, const config::TrackerConfig& tc);
// The tracker accounts' check: a fresh login with the tracker settings, nothing kept; nil when a live session exists.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req);

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // in the form's order
  api::TrackerQuestionnaire questionnaire;
  Session session;
};

// Keeps no state; site is where the upload form goes (the THR site unless a test moves it).
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  explicit definition(std::string site) : SiteAdapter(kTrackerID), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the form's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::string endpoint() const;
  std::string site_ = endpoints::Base(kSiteEndpoint);
};

std::shared_ptr<Definition> New();

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
std::string buildDescription(const api::PreparedMetadata& meta, const DescriptionAssets& assets);
std::string resolveName(const api::PreparedMetadata& meta);
// The name the upload sends: the user's answer to the name question, else resolveName.
std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string resolveCategory(const api::PreparedMetadata& meta);
std::vector<std::string> resolveSubtitles(const api::PreparedMetadata& meta);
std::string categoryName(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::thr
