// What a TVC upload sends: the form fields, the release name in TVC's own naming (with a
// country tag), the category from TVC's genre table, the description, and the checks that
// block an upload. Nothing here talks to the site.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/adapter.h"

namespace pomex::trackers::impl::tvc {

inline constexpr std::string_view kTrackerID = "TVC";
inline constexpr std::string_view kDescriptionGroup = "tvc";
// Screenshots a TVC description needs at the least, whatever `image_count` says.
inline constexpr int64_t kMinScreenshots = 2;
// Logo width, unless `image_count` is larger.
inline constexpr int64_t kLogoWidth = 300;
inline constexpr int64_t kScreenshotWidth = 350;

inline constexpr std::string_view kReasonUHDDiscRemux = "TVC disallows UHD, disc, and remux uploads";
inline constexpr std::string_view kReasonUnapprovedHost = "TVC screenshots must use an approved image host";

// Everything one upload (or its dry run) needs, built before anything is sent.
struct uploadState {
  std::string torrentPath;
  std::string description;
  std::string name;  // the user's override, else the resolved name
  std::map<std::string, std::string> fields;
  api::TrackerQuestionnaire questionnaire;
  std::string validationReason;  // empty when the upload may go
};

// Fails only without an API key or a torrent; validation problems become the reason.
Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);

std::string buildDescription(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                             const DescriptionAssets& assets);
std::string validateUpload(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                           const DescriptionAssets& assets);
std::string resolveCategory(const api::PreparedMetadata& meta);
std::string resolveName(const api::PreparedMetadata& meta);
// The name the upload sends: the user's answer to the name question, else resolveName.
std::string resolveUploadName(const api::PreparedMetadata& meta);
std::string appendCountryCode(std::string_view name, const api::PreparedMetadata& meta);
std::string externalLinks(const api::PreparedMetadata& meta);
std::string screenshotBlock(const std::vector<api::ScreenshotImage>& screenshots, int64_t wanted);
std::string videoSuffix(std::string_view codec);
bool isTVCategory(const api::PreparedMetadata& meta);
bool isMovieCategory(const api::PreparedMetadata& meta);
std::string genresText(const api::PreparedMetadata& meta);

// TVC's type name: "HD720p", "HD1080p" or "SD", with " Pack" for a season pack.
std::string typeName(const api::PreparedMetadata& meta);
// The screenshots wanted: `image_count`, at least kMinScreenshots.
int64_t wantedScreenshots(const config::TrackerConfig& tc);
// The genre table's id of a word ("drama" -> "11"), or "".
std::string genreCategoryID(std::string_view word);
// The release-name tag of a TMDB origin country ("DK" -> "DNK"), or "".
std::string countryTag(std::string_view origin);

}  // namespace pomex::trackers::impl::tvc
