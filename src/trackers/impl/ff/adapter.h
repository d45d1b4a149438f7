// The FF adapter: the stored session (or a credential login made for this upload only), one
// multipart POST of the classic upload form with the poster and NFO, never following the
// redirect, and the torrent id read from the redirect's Location.
#pragma once

#include <cstdint>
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
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/guard.h"
#include "trackers/site_adapter.h"
#include "web/cookiejar.h"

namespace pomex::trackers::impl::commonhttp {
struct LoginRecipe;
}

namespace pomex::trackers::impl::ff {

inline constexpr std::string_view kTrackerID = "FF";
inline constexpr std::string_view kDescriptionGroup = "ff";
// Where requests go, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "ff_site";
inline constexpr std::string_view kRegistrableDomain = "funfile.org";
inline constexpr std::string_view kTorrentSource = "FunFile";
inline constexpr std::string_view kLoginPath = "/takelogin.php";
inline constexpr std::string_view kUploadPath = "/takeupload.php";
inline constexpr int64_t kReplyLimit = 65536;
// The site takes no file larger than its form's MAX_FILE_SIZE: a bigger poster is left out.
inline constexpr int64_t kMaxPosterBytes = 10000000;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::vector<commonhttp::FileField> extraFiles;  // poster, then NFO
};

// Where the adapter goes: FF's site, and the guard the poster (an address from the metadata
// providers) is fetched through. Tests point both at loopback.
struct Options {
  std::string site = endpoints::Base(kSiteEndpoint);
  std::shared_ptr<const commonhttp::PublicAddressGuard> guard;  // none: a fresh public-address guard
  int64_t posterLimit = kMaxPosterBytes;
};

class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  explicit definition(Options options) : SiteAdapter(kTrackerID), options_(std::move(options)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the torrent file the form carries is named.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  Options options_;
};

std::shared_ptr<Definition> New();

// FF's web login, run by the adapter and by the tracker accounts.
const commonhttp::LoginRecipe& LoginRecipe();
// The tracker accounts' check: the stored cookies against the site, renewed by the login; nil
// when a live session's cookies are stored.
Status ResolveSessionForTrackerAuthLogin(const Context& ctx, const config::TrackerConfig& tc, const std::string& dbPath,
                                         const api::TrackerAuthLoginRequest& req);

// The stored cookies, else (dry run) a placeholder or (upload) a login; cookies and state.
Result<std::pair<std::vector<web::Cookie>, uploadState>> prepareUploadState(const Context& ctx, bool dryRun,
                                                                            const UploadRequest& req,
                                                                            const Options& options);
// The poster (fetched only for an upload) and the NFO beside the release.
std::vector<commonhttp::FileField> resolveExtraFiles(const Context& ctx, const api::PreparedMetadata& meta, bool dryRun,
                                                     const Options& options);
std::string resolvePoster(const api::PreparedMetadata& meta);
std::string buildDescription(const DescriptionAssets& assets);

// The form (without the files) and its rules.
std::map<std::string, std::string> formFields(const api::PreparedMetadata& meta, const std::string& description);
std::string categoryOf(const api::PreparedMetadata& meta);
std::string resolveTypeID(const api::PreparedMetadata& meta);
std::string resolveMovieType(const api::PreparedMetadata& meta);
std::string resolveMovieSource(const api::PreparedMetadata& meta);
std::string resolveTVType(const api::PreparedMetadata& meta);
std::string resolveTVSource(const api::PreparedMetadata& meta);
std::string resolveAnimeType(const api::PreparedMetadata& meta);
std::string resolveAnimeSource(const api::PreparedMetadata& meta);
std::string resolveAnimeVCodec(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
std::string resolveName(const api::PreparedMetadata& meta);
bool isSD(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::ff
