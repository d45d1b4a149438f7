// The FL adapter: the stored session (usable cookies only), else a credential login whose
// cookies are stored encrypted once the site shows a logged-in page; one multipart POST of the
// classic upload form; success read from the final address; the site's own torrent downloaded
// and kept once it reads as a torrent.
#pragma once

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
#include "endpoints/endpoints.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {
struct LoginRecipe;
}

namespace pomex::trackers::impl::fl {

// The site's status is not looked at: whatever it sent is kept only when it reads as a torrent.
inline constexpr commonhttp::DownloadTexts kDownloadTexts{
    .request_build = "trackers: FL torrent download request build: %w",
    .request = "trackers: FL torrent download request: %w",
    .status_check = commonhttp::DownloadStatusCheck::kNone,
    .read = "trackers: FL read torrent response: %w",
    .write = "trackers: FL write torrent output: %w",
};

inline constexpr std::string_view kTrackerID = "FL";
inline constexpr std::string_view kDescriptionGroup = "fl";
// Where requests go, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "fl_site";
inline constexpr std::string_view kReasonMissingName = "missing release name";

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  api::TrackerQuestionnaire questionnaire;
  std::string blocked;
};

class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  // site: where the adapter goes (FL's own address unless a test moves it).
  explicit definition(std::string site) : SiteAdapter(kTrackerID), site_(std::move(site)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName with the user's answers, as the form's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::string site_ = endpoints::Base(kSiteEndpoint);
};

std::shared_ptr<Definition> New();

// FL's web login, run by the adapter and by the tracker accounts.
const commonhttp::LoginRecipe& LoginRecipe();
// The tracker accounts' check: the stored cookies against the site, renewed by the login; nil
// when a live session's cookies are stored.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req);

// The stored cookies' domain for a site address: its host with a leading dot.
std::string cookieDomain(std::string_view site);
Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx, bool dryRun,
                                                                            const UploadRequest& req,
                                                                            const std::string& site);
std::vector<web::Cookie> validFLCookies(const std::vector<web::Cookie>& cookies);
std::string buildDescription(const DescriptionAssets& assets);

// The form and its rules.
using Answers = const std::map<std::string, std::string>*;
std::string resolveName(Answers answers, const api::PreparedMetadata& meta);
// The user's answers to FL's questions in the record, or null.
Answers answersOf(const api::PreparedMetadata& meta);
std::string resolveTorrentFileName(std::string_view name, const api::PreparedMetadata& meta);
int resolveCategoryID(const api::PreparedMetadata& meta);
bool hasRomanianAudio(const api::PreparedMetadata& meta);
bool hasRomanianSub(const api::PreparedMetadata& meta);
std::string resolveMedia(const api::PreparedMetadata& meta);
std::string resolveGenres(const api::PreparedMetadata& meta);
std::string categoryOf(const api::PreparedMetadata& meta);
api::TrackerQuestionnaire buildQuestionnaire(Answers answers, std::string_view name);
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                                              const std::string& name, const std::string& description);

}  // namespace pomex::trackers::impl::fl
