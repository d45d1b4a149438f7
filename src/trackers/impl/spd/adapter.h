// The SPD adapter: one JSON upload to the site's API with the key as the whole "Authorization"
// value and the torrent Base64-encoded in the body; the upload channel given by number or by a
// tag the site looks up; the torrent the site made for the user downloaded after acceptance.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/impl/commonhttp/after_steps.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::spd {

// The words of the site torrent download; a status outside 2xx writes nothing.
inline constexpr commonhttp::DownloadTexts kDownloadTexts{
    .request_build = "trackers: SPD build torrent download request: %w",
    .request = "trackers: SPD torrent download request: %w",
    .status = "trackers: SPD torrent download failed status=%d",
    .read = "trackers: SPD read torrent response: %w",
    .output_dir = "trackers: SPD create torrent output dir: %w",
    .write = "trackers: SPD write torrent output: %w",
};

inline constexpr std::string_view kTrackerID = "SPD";
inline constexpr std::string_view kDescriptionGroup = "spd";
inline constexpr std::string_view kUploadPath = "/api/upload";
inline constexpr std::chrono::seconds kUploadTimeout{30};
inline constexpr std::chrono::seconds kChannelTimeout{15};
inline constexpr std::chrono::seconds kDownloadTimeout{20};
inline constexpr int64_t kFailureBodyLimit = 65536;
// A channel list is small; a longer answer is not one.
inline constexpr int64_t kChannelReplyLimit = int64_t{1} << 20;
inline constexpr std::string_view kChannelBlocked = "answer the channel questionnaire with a valid channel id or tag";

struct channelResolution {
  std::string id;
  std::string blocked;  // "" when the channel is usable
  std::optional<api::TrackerQuestionnaire> questionnaire;
};

// Everything one upload (or its dry run) needs, built before anything is sent.
struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;
  std::string payload;                       // the JSON body
  std::map<std::string, std::string> shown;  // the payload as the dry run shows it
  channelResolution channel;
};

// Keeps no state: concurrent uploads each build their own request and client.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the upload's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

std::string baseURL(const config::TrackerConfig& tc);

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
channelResolution resolveChannel(const Context& ctx, const UploadRequest& req);
// The channel id the site lists for the tag (letter case and blanks ignored).
Result<std::string> lookupChannelID(const Context& ctx, std::string_view base, std::string_view apiKey,
                                    std::string_view tag);
std::string buildDescription(const api::PreparedMetadata& meta, const config::Config& cfg,
                             const std::shared_ptr<api::Logger>& logger, const DescriptionAssets& assets);
std::string resolveCategory(const api::PreparedMetadata& meta);
std::string normalizeName(std::string_view name);
// The body's name: normalizeName of the release name, else the title, else the file name.
std::string resolveName(const api::PreparedMetadata& meta);
// The direct links of the menu images, then the screenshots, each once.
std::vector<std::string> combineUniqueScreenshots(const std::vector<api::ScreenshotImage>& menus,
                                                  const std::vector<api::ScreenshotImage>& screenshots);
// An optional sign and decimal digits, nothing else.
bool digitsOnly(std::string_view text);

}  // namespace pomex::trackers::impl::spd
