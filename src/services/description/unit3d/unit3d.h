// UNIT3D descriptions: BuildDescription composes the BBCode uploaded to a UNIT3D site; the
// cleaners take a description fetched from one apart into its text and its screenshots.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "services/bbcode/clean.h"

namespace pomex::services::description::unit3d {

using Image = bbcode::Image;
using Note = bbcode::Note;

struct Report {
  std::string Description;
  std::vector<Image> Images;
  std::vector<Note> Notes;
};

// The fetched description without its images and empty wrappers; site links and mentions of
// the site's host reduced to text.
Report CleanDescriptionBody(std::string_view description, std::string_view siteURL);
// The first set of screenshots of the fetched description.
Report CleanDescriptionImages(std::string_view description, std::string_view siteURL);
// The images of a piece of BBCode, linked ones first, filtered.
std::vector<Image> extractUnit3DImages(std::string_view bbcode);
// Exactly one image, on TMDB.
bool isPosterLikeTopBlock(const std::vector<Image>& images);

Result<std::string> BuildDescription(const Context& ctx, const std::shared_ptr<api::Logger>& logger,
                                     std::string_view keep, const api::PreparedMetadata& meta,
                                     const config::Config& cfg, const std::vector<api::ScreenshotImage>& menuImages,
                                     const std::vector<api::ScreenshotImage>& screenshots);
bool ShouldIncludeTonemappedHeader(const std::vector<api::ScreenshotImage>& screenshots,
                                   const api::PreparedMetadata& meta, const config::Config& cfg);
std::pair<std::string, int64_t> ResolveLogo(const api::PreparedMetadata& meta, const config::Config& cfg);
std::string EpisodeOverviewBlock(const api::PreparedMetadata& meta, const config::Config& cfg);
std::string BlurayBlock(const api::PreparedMetadata& meta, const config::Config& cfg);
std::string DVDVOBDarodIrarBlock(const api::PreparedMetadata& meta);
std::string AppendDVDVOBDarodIrarBlock(std::string_view description, const api::PreparedMetadata& meta);
void SaveDescriptionDebug(std::string_view tracker, std::string_view dbPath, std::string_view description,
                          const std::shared_ptr<api::Logger>& logger, const api::PreparedMetadata& meta);

inline constexpr std::string_view kProjectPageURL = "https://github.com/pomex-app/pomex";

}  // namespace pomex::services::description::unit3d
