// The GPW adapter: the release's group looked up by IMDb id over the site's API, then one
// multipart POST of the technical fields (and, for a new group, the film's data) with the key
// in the query; the JSON answer carries a status and the torrent id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::gpw {

inline constexpr std::string_view kTrackerID = "GPW";
inline constexpr std::string_view kDescriptionGroup = "gpw";
inline constexpr std::string_view kTorrentSource = "GreatPosterWall";
inline constexpr std::string_view kFileField = "file_input";
inline constexpr std::string_view kFileName = "GPW.placeholder.torrent";
inline constexpr std::string_view kReasonNewGroupData = "missing required new-group data";
// The API answers (group lookup and upload) are short JSON objects; nothing longer is read.
inline constexpr int64_t kMaxReplyBytes = int64_t{1} << 20;

class definition final : public SiteAdapter {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

using Answers = std::map<std::string, std::string>;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::map<std::string, std::string> fields;
  std::string groupID;  // "" for a new group
  std::optional<api::TrackerQuestionnaire> questionnaire;
  std::string blocked;
};

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
// The api_key trimmed and escaped for a query.
std::string escapedKey(const config::TrackerConfig& tc);
std::string groupLookupURL(const UploadRequest& req, int64_t imdbID);
std::string uploadURL(const UploadRequest& req);
// The group id of the release's IMDb id, "" when there is none or the lookup fails.
Result<std::string> lookupGroupID(const Context& ctx, const UploadRequest& req);

std::map<std::string, std::string> buildFields(std::string_view description, std::string_view groupID,
                                               const Answers& answers, const UploadRequest& req);
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(std::string_view groupID, const Answers& answers,
                                                            const api::PreparedMetadata& meta);
std::string validateFields(std::string_view groupID, const std::map<std::string, std::string>& fields);
std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& images);

std::string resolveCodec(const api::PreparedMetadata& meta);
std::string resolveContainer(const api::PreparedMetadata& meta);
std::string resolveProcessing(const api::PreparedMetadata& meta);
std::string resolveResolution(const api::PreparedMetadata& meta);
std::string resolveSource(const api::PreparedMetadata& meta);
std::vector<std::string> resolveSubtitles(const api::PreparedMetadata& meta);
std::string resolveIdentifier(const api::PreparedMetadata& meta);
std::string resolveOverview(const api::PreparedMetadata& meta);
std::string resolvePoster(const api::PreparedMetadata& meta);
std::string resolveTags(const api::PreparedMetadata& meta);
std::string resolveDirectorName(const api::PreparedMetadata& meta);
std::map<std::string, std::string> resolveMediaFlags(const api::PreparedMetadata& meta, bool exclusive);
bool isDiscUpload(const api::PreparedMetadata& meta);

// The text of a JSON member: a string as is, a number in plain digits, true/false; "" for null.
std::string gpwText(std::string_view jsonValue);

}  // namespace pomex::trackers::impl::gpw
