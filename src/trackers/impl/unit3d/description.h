// The description a UNIT3D site receives: the generic UNIT3D builder, ACM's own rework of the
// text and its screenshot layout, and SHRI's release note.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackers::impl::unit3d {

// ACM's thumbnail budget for a comparison row, and its fixed width for inline images.
inline constexpr int kACMComparisonWidthBudget = 1000;
inline constexpr int64_t kACMDefaultThumbnailSize = 350;

Result<std::string> buildUnit3DDescription(const Context& ctx, std::string_view tracker,
                                           const std::shared_ptr<api::Logger>& logger, std::string_view description,
                                           const api::PreparedMetadata& meta, const config::Config& cfg,
                                           const config::TrackerConfig& trackerCfg,
                                           const std::vector<api::ScreenshotImage>& menuImages,
                                           const std::vector<api::ScreenshotImage>& screenshots);

Result<std::string> buildACMDescription(const Context& ctx, const std::shared_ptr<api::Logger>& logger,
                                        std::string_view description,
                                        const std::vector<api::ScreenshotImage>& menuImages,
                                        const api::PreparedMetadata& meta, const config::Config& cfg,
                                        const config::TrackerConfig& trackerCfg,
                                        const std::vector<api::ScreenshotImage>& screenshots);

// The text before the generic builder sees it: scene-NFO spoilers dropped, [pre] as [code],
// [hide] as [spoiler], comparisons collapsed, images 300 wide, the DVD VOB block appended.
std::string prepareACMDescriptionText(std::string_view description, const api::PreparedMetadata& meta);

// The value unchanged; a present error wrapped as "trackers: %w".
template <class T>
Result<T> wrapTrackerResult(Result<T> r) {
  if (r) return r;
  return Unexpected(Errorf("trackers: %w", r.error()));
}

}  // namespace pomex::trackers::impl::unit3d
