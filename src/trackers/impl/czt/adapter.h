// The CZT adapter. One multipart POST to the site's upload API with the passkey as a form
// field, answered (201) with the new torrent's id and the site's own copy of the torrent in
// base64, which becomes the tracker's torrent. Once the request has gone out it outlives a
// cancellation of the caller by a grace period, so that an upload the site took is not lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
#include "config/config.h"
#include "endpoints/endpoints.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::czt {

inline constexpr std::string_view kTrackerID = "CZT";
inline constexpr std::string_view kDescriptionGroup = "czt";
// The site's address, from the endpoint table.
inline constexpr std::string_view kSiteEndpoint = "czt_site";
inline constexpr std::string_view kUploadPath = "/takeupload_api.php";
inline constexpr std::chrono::seconds kUploadTimeout{120};
inline constexpr std::chrono::seconds kPostStartGracePeriod{5};
inline constexpr std::string_view kCategoryBlocked = "answer the category questionnaire to continue";
// The answer carries the torrent in base64: room for the largest torrent read (64 MiB) and the
// other fields.
inline constexpr int64_t kMaxReplyBytes = int64_t{96} << 20;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::string uploadURL;
  std::string baseURL;
  api::TrackerQuestionnaire questionnaire;
};

struct uploadResponse {
  int64_t ID = 0;
  std::string Name, InfoHash, DownloadURL, TorrentB64, Error;
};

// What the upload runs with: the site address, the grace period and the reply bound (tests
// shorten them).
struct uploadOptions {
  std::string baseURL = endpoints::Base(kSiteEndpoint);
  std::chrono::milliseconds grace = kPostStartGracePeriod;
  int64_t maxReplyBytes = kMaxReplyBytes;
};

// Keeps no state: concurrent uploads each build their own request, client and watcher.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  // opts: what the upload runs with instead of the defaults (the dry run keeps the site's address).
  explicit definition(uploadOptions opts) : SiteAdapter(kTrackerID), opts_(std::move(opts)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the form's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::optional<uploadOptions> opts_;
};

std::shared_ptr<Definition> New();

Result<api::UploadSummary> upload(const Context& ctx, const UploadRequest& req, const uploadOptions& opts);

// The request's own context: cancelled at once when the caller cancels before start() is
// called, after the grace period when the caller cancels later, never once release() ran.
class postRequestContext {
 public:
  postRequestContext(const Context& parent, std::chrono::milliseconds grace);
  ~postRequestContext();  // release()
  postRequestContext(const postRequestContext&) = delete;
  postRequestContext& operator=(const postRequestContext&) = delete;
  const Context& Get() const;
  // Fails with "context canceled: %w" when the caller is already cancelled and the request has
  // not started; otherwise marks it started.
  Status start();
  void release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

Result<int64_t> parseCZTUploadID(std::string_view body);
// The fields that parsed, with the errors of those that did not.
std::pair<uploadResponse, Error> parseCZTUploadResponse(std::string_view body);
Result<std::string> joinCZTURL(std::string_view base, std::string_view ref);
std::string resolveName(const api::PreparedMetadata& meta);
api::UploadSummary finalizeCZTUploadSummary(int64_t uploaded, std::vector<api::UploadedTorrent> torrents);

// Category, questionnaire and description.
Result<std::string> resolveCategory(const api::PreparedMetadata& meta);
std::optional<std::string> autoCategory(const api::PreparedMetadata& meta);
std::optional<std::string> resolveQuestionnaireCategory(std::string_view answer);
api::TrackerQuestionnaire categoryQuestionnaire(const api::PreparedMetadata& meta);
bool missingRequiredCategory(const std::map<std::string, std::string>& fields,
                             const std::optional<api::TrackerQuestionnaire>& questionnaire);
std::string buildDescription(const DescriptionAssets& assets);
std::string bbcodeScreenshotBlock(const std::vector<api::ScreenshotImage>& images);

// The returned torrent's store. The one failure after which the new torrent is in place: the
// earlier copy's backup could not be deleted.
class returnedTorrentCleanupError final : public ErrorNode {
 public:
  explicit returnedTorrentCleanupError(Error cause) : cause_(std::move(cause)) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }

 private:
  Error cause_;
};

// The stored torrent's path, or the error; both after a cleanup error.
struct persistedTorrent {
  std::string path;
  Error err;
};

// Stores the site's torrent (base64) as the tracker's torrent once it reads as one.
persistedTorrent persistReturnedTorrent(std::string_view torrentB64, const UploadRequest& req);
// Stages bytes beside target (0600, synced) and moves them into place.
Status writeReturnedTorrent(const std::string& target, std::string_view bytes);
// Moves staged over target: an earlier target goes to a backup name first and is put back when
// the move fails; the backup is deleted once the new torrent is in place.
Status replaceStagedReturnedTorrent(const std::string& staged, const std::string& target);
// A name from pattern ("*" as a random part) in dir that was free a moment ago; no file is left.
Result<std::string> reserveReturnedTorrentBackupPath(const std::string& dir, std::string_view pattern);

namespace testing {
// Lets tests fail one step of the store: the hook gets the step's name ("create", "chmod",
// "write", "sync", "close", "stat", "reserve", "reserve-close", "reserve-remove", "backup",
// "rename", "restore", "remove-backup") and returns an errno to inject, or 0.
using returnedTorrentFault = std::function<int(std::string_view step)>;
void setReturnedTorrentFault(returnedTorrentFault hook);
}  // namespace testing

}  // namespace pomex::trackers::impl::czt
