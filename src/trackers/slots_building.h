// Building a release's screenshot slots: from the images of a tracker's description (its
// comparison blocks, wrapped blocks and inline images), from the final selections, or from the
// tracker's image URLs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/screenshots.h"

namespace pomex::trackers {

struct parsedDescriptionSlot {
  int64_t start = 0;
  api::ScreenshotSlot slot;
};

api::ScreenshotSlot newDescriptionSlot(std::string_view sourcePath, std::string_view key, std::string_view url,
                                       std::string_view sectionKind, bool fromDescription);
std::vector<parsedDescriptionSlot> parseImageMatchesInSegment(std::string_view sourcePath, std::string_view text,
                                                              int64_t base, std::string_view sectionKind);
bool isPosterLikeSlotBlock(const std::vector<parsedDescriptionSlot>& block);
// The description's slots, renumbered.
std::vector<api::ScreenshotSlot> parseDescriptionImageSlots(std::string_view sourcePath, std::string_view description);

void attachSelectionPathsToSlots(std::vector<api::ScreenshotSlot>& slots,
                                 const std::vector<api::ScreenshotFinalSelection>& selections);
void limitRenderableSlotsToSelections(std::vector<api::ScreenshotSlot>& slots,
                                      const std::vector<api::ScreenshotFinalSelection>& selections);
void appendSelectionOnlySlots(std::vector<api::ScreenshotSlot>& slots,
                              const std::vector<api::ScreenshotFinalSelection>& selections);
std::vector<api::ScreenshotSlot> buildSelectionSlots(std::string_view sourcePath,
                                                     const std::vector<api::ScreenshotFinalSelection>& selections);
std::vector<api::ScreenshotSlot> buildTrackerURLSlots(std::string_view sourcePath, const std::vector<std::string>& urls);

}  // namespace pomex::trackers
