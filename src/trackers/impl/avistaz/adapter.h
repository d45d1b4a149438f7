// The AvistaZ-family adapter: one adapter for AZ, CZ and PHD (one web application). An upload
// signs in with the stored cookies, finds the title in the site's media database, creates an
// upload task with the torrent, uploads screenshots to the site, posts the final form and
// downloads the site's personalised torrent. Each step runs after the last, on the caller's thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/impl/avistaz/site.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/impl/commonhttp/guard.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::avistaz {

// Only a 200 is a torrent; the caller names the site around these words.
inline constexpr commonhttp::DownloadTexts kDownloadTexts{
    .request_build = "trackers: personalized torrent request build: %w",
    .request = "trackers: personalized torrent request: %w",
    .status_check = commonhttp::DownloadStatusCheck::kOnly200,
    .status = "status %d",
    .read = "trackers: read personalized torrent response: %w",
    .output_dir = "trackers: create personalized torrent dir: %w",
    .write = "trackers: write personalized torrent: %w",
};

inline constexpr std::string_view kDescriptionGroup = "azfamily";
// Refusals are read this far for their detail.
inline constexpr int64_t kFailureReplyBytes = 2048;
// Caps of the site's other replies and of a screenshot fetched from its host.
inline constexpr int64_t kSearchReplyBytes = int64_t{2} << 20;
inline constexpr int64_t kRequestsPageBytes = int64_t{4} << 20;
inline constexpr int64_t kScreenshotBytes = int64_t{32} << 20;
inline constexpr size_t kScreenshotsWanted = 3;
inline constexpr size_t kScreenshotsWantedPack = 15;

// Keeps only its site row: every call makes its own session and works on copies. The upload
// opens the site's task and uploads the screenshots as steps before the final form.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  // imageGuard: the guard of screenshots fetched from their hosts; none: the public-only guard.
  explicit definition(siteDefinition site, std::shared_ptr<const commonhttp::PublicAddressGuard> imageGuard = nullptr);
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // editName of the site, as the form's file_name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  siteDefinition site_;
  std::shared_ptr<const commonhttp::PublicAddressGuard> imageGuard_;
};

std::shared_ptr<Definition> New(std::string_view tracker);

// The site's media code of the release, or missing (true) when none of its entries is the title.
Result<std::pair<std::string, bool>> lookupMediaCode(const Context& ctx, const session& s, const siteDefinition& site,
                                                     const api::PreparedMetadata& m);
// Names of the site's open requests for the release; best effort, never fails.
std::vector<std::string> searchRequests(const Context& ctx, const session& s, const siteDefinition& site,
                                        const api::PreparedMetadata& m);
// The site's tag ids of the release, sorted.
Result<std::vector<std::string>> resolveTags(const Context& ctx, const session& s, const siteDefinition& site,
                                             const UploadRequest& req);
// The site's image ids of the release's screenshots, as many as it took (up to the wanted number).
Result<std::vector<std::string>> uploadScreenshots(const Context& ctx, const session& s, const siteDefinition& site,
                                                   const UploadRequest& req,
                                                   const std::shared_ptr<const commonhttp::PublicAddressGuard>& guard);
struct finalForm {
  std::string mediaCode;
  std::string darodirarText;
  std::string taskID;
  std::string infoHash;
  std::vector<std::string> imageIDs;
};
Result<commonhttp::FormFields> buildFinalPayload(const Context& ctx, const session& s, const siteDefinition& site,
                                                 const UploadRequest& req, const finalForm& in);

// The torrent to post: the release's torrent, its client torrent, or the working folder's own.
Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& m);
// "[<site>] <working folder>.torrent" in the release working folder.
Result<std::string> resolveTrackerTorrentPath(std::string_view dbPath, std::string_view site,
                                              const api::PreparedMetadata& m);

}  // namespace pomex::trackers::impl::avistaz
