// The BJS adapter: the site's Portuguese web form, posted with the stored cookies and the auth
// token read from the upload page just before; success is the torrent id in the final address
// or in the page's download link.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::bjs {

inline constexpr std::string_view kTrackerID = "BJS";
inline constexpr std::string_view kDescriptionGroup = "bjs";
inline constexpr std::string_view kUploadPath = "/upload.php";
// The id is appended directly, giving for example /torrents.php?torrentid=4567.
inline constexpr std::string_view kDetailsPath = "/torrents.php?torrentid=";
inline constexpr std::string_view kTorrentSource = "BJ";

// These texts reach the user: a dry run shows the reason as its message, and a refused upload ends
// its error with it.
inline constexpr std::string_view kReasonNoID = "missing IMDb or TMDb identifier";
inline constexpr std::string_view kReasonNoOverview = "missing overview";
inline constexpr std::string_view kReasonNoCredits = "missing director/creator credits";

class definition final : public SiteAdapter {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

using Fields = std::map<std::string, std::string>;
using Answers = std::map<std::string, std::string>;

// Answers are keyed by question, not by form field: the answer "overview" ends up in the field
// "sinopse".
Fields buildFields(std::string_view description, std::string_view token, const Answers& answers,
                   const api::PreparedMetadata& meta);
std::string buildDescription(const UploadRequest& req, const DescriptionAssets& assets);
// Reads the finished fields, so a question whose answer has already filled its field is not asked
// again; nothing to ask gives nullopt.
std::optional<api::TrackerQuestionnaire> buildQuestionnaire(const Fields& fields, const api::PreparedMetadata& meta);
// Returns the first reason that applies, checking identifier, then overview, then credits; an
// empty string lets the post go ahead.
std::string validateFields(const Fields& fields);
std::string resolveLogo(const api::PreparedMetadata& meta);

std::string resolveContainer(const api::PreparedMetadata& meta);
std::string resolveAudio(const api::PreparedMetadata& meta);
std::string resolveSubtitle(const api::PreparedMetadata& meta);
std::string resolveLanguage(const api::PreparedMetadata& meta);
// Width and height as text: 1080i gives 1920 and 1080, while an unmatched value such as 576p gives
// 0 and 0.
std::pair<std::string, std::string> resolveResolution(const api::PreparedMetadata& meta);
std::string resolveVideoCodec(const api::PreparedMetadata& meta);
std::string resolveAudioCodec(const api::PreparedMetadata& meta);
std::string resolveQuality(const api::PreparedMetadata& meta);
// Prefers the IMDb id, padded to seven digits (1234 becomes tt0001234), and falls back to movie/55
// or tv/55 from the TMDb id.
std::string resolveIDLink(const api::PreparedMetadata& meta);
std::string resolveYearLabel(const api::PreparedMetadata& meta);
// Expects two-digit months and days: 2019-03-05 becomes "05 Mar 2019", but 2021-3-5 gives an empty
// string.
std::string resolveReleaseDate(const api::PreparedMetadata& meta);
std::string resolveRemasterTitle(const api::PreparedMetadata& meta);
std::string resolveAdult(const api::PreparedMetadata& meta);
// Keeps the first five distinct names and drops blank ones.
std::string resolveCast(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::impl::bjs
