// The ANT adapter: one multipart POST to the site's upload API with the key, the TMDB id, the
// type, audio format, flags, tags and release group worked out from the release (or the user's
// answers), the technical report, screenshot addresses and the description; a JSON answer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::ant {

inline constexpr std::string_view kTrackerID = "ANT";
inline constexpr std::string_view kDescriptionGroup = "ant";
inline constexpr std::string_view kUploadPath = "/api.php";
inline constexpr std::string_view kTorrentSource = "ANT";
inline constexpr std::string_view kFileField = "file_input";
inline constexpr std::string_view kFileName = "torrent.torrent";
inline constexpr size_t kMaxScreenshots = 4;
// The API answers with a short JSON object; nothing longer is read.
inline constexpr int64_t kMaxReplyBytes = int64_t{1} << 20;

class Definition final : public SiteAdapter {
 public:
  Definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<trackers::Definition> New();

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::map<std::string, std::string> fields;  // "flags[]" holds the flags joined with ","
  bool adult = false;
  bool tagsPrompted = false;
  std::string typeName;  // "" when unknown
  std::string tags;
};

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets);
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const api::PreparedMetadata& meta, const uploadState& st);

std::string resolveType(const api::PreparedMetadata& meta, std::string_view answer);
std::string resolveAudioFormat(std::string_view audio);
std::vector<std::string> resolveFlags(const api::PreparedMetadata& meta);
bool detectAdult(const api::PreparedMetadata& meta);
// "releasegroup" or "" when the release has none that may be sent.
std::string resolveReleaseGroup(std::string_view tag);

// The error of a refused upload (or a 2xx answer that did not say success).
Error antUploadError(int status, std::string_view body);

}  // namespace pomex::trackers::impl::ant
