// The BT adapter: the site's Portuguese web form with its technical sheet, subtitle ids and
// screenshot links as repeated parts, posted with the stored cookies and the auth token read
// from the upload page just before; success is the id in the final address or in the page's
// links that name the new group.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::bt {

inline constexpr std::string_view kTrackerID = "BT";
inline constexpr std::string_view kDescriptionGroup = "bt";
inline constexpr std::string_view kUploadPath = "/upload.php";
inline constexpr std::string_view kDetailsPath = "/torrents.php?id=";
inline constexpr std::string_view kTorrentSource = "BT";
// Sent as the only subtitle id when no subtitle language is known to the site.
inline constexpr std::string_view kNoSubtitleID = "44";
inline constexpr std::string_view kPortugueseSubtitleID = "49";

inline constexpr std::string_view kReasonNoPoster = "missing poster URL";
inline constexpr std::string_view kReasonNoOverview = "missing overview";
inline constexpr std::string_view kReasonNoTags = "missing tags";

class definition final : public SiteAdapter {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

// Field name to its values in order; most fields hold one.
using Fields = std::map<std::string, std::vector<std::string>>;

Fields buildFields(std::string_view description, std::string_view token, const UploadRequest& req,
                   const config::TrackerConfig& tc, const DescriptionAssets& assets);
std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets);
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const Fields& fields, const api::PreparedMetadata& meta);
std::string blockingReason(const Fields& fields);

// The technical sheet.
std::string resolveContainer(const api::PreparedMetadata& meta);
std::string resolveBitrate(const api::PreparedMetadata& meta);
std::pair<std::string, std::string> resolveResolution(const api::PreparedMetadata& meta);
std::string resolveVideoCodec(const api::PreparedMetadata& meta);
std::string resolveAudioCodec(const api::PreparedMetadata& meta);
std::string resolveAudio(const api::PreparedMetadata& meta);
// "Sim" or "Nao" and the site's subtitle ids (never none).
std::pair<std::string, std::vector<std::string>> resolveSubtitle(const api::PreparedMetadata& meta);

std::string resolveLanguage(const api::PreparedMetadata& meta);
std::string resolveEdition(const api::PreparedMetadata& meta);
std::string resolveDirectors(const api::PreparedMetadata& meta);
std::string resolvePoster(const api::PreparedMetadata& meta);
std::vector<std::string> resolveScreens(const DescriptionAssets& assets);
std::string resolveYouTube(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::bt
