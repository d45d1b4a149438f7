// The flow of the web-form sites that take the stored cookies and a token from their upload
// page: the cookies loaded for the site's host, the token read from the page (capped), the
// form posted with both, and success read from the final address first, then from the page's
// elements that name the new torrent; the tracker's own torrent afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/description.h"
#include "trackers/impl/commonhttp/flow.h"
#include "web/cookiejar.h"

namespace pomex::trackers {

inline constexpr std::string_view kDryRunAuthToken = "dry-run-auth";
// The upload form sits at the top of the page: nothing past this is read for the token.
inline constexpr int64_t kMaxTokenPageBytes = int64_t{1} << 20;

// The page a posted form lands on is read no further than this.
inline constexpr int64_t kMaxFormReplyBytes = int64_t{4} << 20;

struct FormSite {
  std::string tracker;                        // upper case
  std::string base;                           // scheme and host, no trailing "/"
  std::string uploadURL;                      // GET for the token, POST for the form
  std::string detailsPrefix;                  // the id appended gives the torrent's page
  std::vector<std::string> finalURLPatterns;  // one capture each, tried on the final address
  impl::commonhttp::IDPlace element;          // the page's elements that name the torrent
  std::string sourceTag;
};

// The tracker's stored cookies for the site's host ("trackers: %w" around the store's failure).
Result<std::vector<web::Cookie>> LoadSiteCookies(const Context& ctx, std::string_view dbPath, const FormSite& site);
// The hidden "auth" value of the upload page: "trackers: <ID> auth token request: %w",
// "trackers: <ID> auth token not found" (also said when the page shows the login form).
Result<std::string> FetchFormToken(const Context& ctx, const FormSite& site, const std::vector<web::Cookie>& cookies);

// What every preparation of a form starts from, in this order: the stored cookies (a dry run
// too), the token (a placeholder in a dry run, nothing fetched), the upload torrent, and the
// tracker's description assets (empty when they cannot be resolved; the failure logged).
struct FormStart {
  std::vector<web::Cookie> cookies;
  std::string token;
  std::string torrentPath;
  DescriptionAssets assets;
};
Result<FormStart> StartForm(const Context& ctx, bool dryRun, const UploadRequest& req, const FormSite& site);

// The submission of a prepared form: the fields in order (repeats kept), the torrent as
// "file_input" under its own name, the cookies and the upload page as Referer when asked.
struct FormPost {
  impl::commonhttp::FormFields fields;
  std::string torrentPath;
  std::vector<web::Cookie> cookies;
  bool referer = false;
};
impl::commonhttp::Submission FormSubmission(const FormSite& site, const FormPost& post);

// Statuses 200 to 399 with an id are a success; anything else leaves the page as
// "[ID]upload_failure.html" and fails with UploadHTTPError.
impl::commonhttp::ReplyRules FormReplyRules(const FormSite& site, std::string dbPath,
                                            const api::PreparedMetadata& meta);
// Those rules with the tracker's torrent written after an accepted upload.
impl::commonhttp::ReplyRules FormUploadRules(const UploadRequest& req, const FormSite& site, const FormStart& start);

// The synopsis (textarea) and tags questions of a Portuguese form, each asked when open, valued
// with the stored answer as stored; none when neither is open.
std::optional<api::TrackerQuestionnaire> FormQuestionnaire(std::string_view tracker, const api::PreparedMetadata& meta,
                                                           bool overviewOpen, bool tagsOpen);

// TMDB's image address for 300-pixel-wide images.
inline constexpr std::string_view kTMDBLogoW300 = "https://image.tmdb.org/t/p/w300/";
// The TMDB record's logo path at 300 pixels ("" without one).
std::string TMDBLogoW300(const api::PreparedMetadata& meta);

// The description of a Portuguese form: the custom header, the TMDB logo, the episode's title
// and synopsis (pt-BR first), the reports given, the notes, the tone-map header when asked and
// "Upload realizado via pomex", each part in frame where framed, finalised for the tracker.
struct FormDescription {
  std::string tracker;
  impl::commonhttp::BlockFrame frame;
  std::string customHeader;
  std::vector<std::string> reports;  // after the episode texts
  std::string notes;
  std::string tonemappedHeader;  // "" when the screenshots need none
};
std::string BuildFormDescription(const FormDescription& d, const api::PreparedMetadata& meta);

}  // namespace pomex::trackers
