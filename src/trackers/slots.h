// Screenshot slots: the image positions of a release's description, the variants uploaded for
// them, and the choice of one image per slot for a tracker. Functions on slots change them in
// place; none of them touches the repository.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/screenshots.h"
#include "base/error.h"
#include "trackers/description_assets.h"

namespace pomex::trackers {

inline constexpr std::string_view kGlobalUsageScope = "global";

// trackerImageUsageScope under its exported name.
std::string TrackerImageUsageScope(std::string_view tracker);
// "tracker:<OWNER>" when the host belongs to a tracker, else "global".
std::string usageScopeForHost(std::string_view host);
// Whether an upload with this scope may serve the tracker.
bool uploadEligibleForTracker(std::string_view scope, std::string_view tracker);

struct slotApplyCounts {
  int64_t applied = 0;    // links that became variants
  int64_t ordered = 0;    // of those, the ones placed by slot order
  int64_t unmatched = 0;  // links left without a slot when the ordered fallback does not apply
};

// Each distinct link (host, scope, image) becomes a variant of the slots holding its image, else
// of the slot whose original URL is one of its links; links left over go, in order, to the
// rendered slots without an image when they are exactly as many. A variant replaces one with the
// same host and scope.
slotApplyCounts ApplyUploadedVariantsToSlots(std::vector<api::ScreenshotSlot>& slots,
                                             const std::vector<api::UploadedImageLink>& links);

// The matching key of an image name: lower-cased, without extension and without a trailing
// "_<digits>" (a capture's time stamp, the numbering of kept tracker images).
std::string screenshotBaseMatchKey(std::string_view name);
// The key of a URL's last path element, and of a local path's last element.
std::string screenshotURLMatchKey(std::string_view url);
std::string screenshotSourceMatchKey(std::string_view path);

// Rendered slots matched to local images by key; with no match at all, by position.
bool alignRenderableSlotsToSourceImagesByOrder(std::vector<api::ScreenshotSlot>& slots,
                                               const std::vector<api::ScreenshotImage>& images);
bool alignRenderableSlotsToSourceImages(std::vector<api::ScreenshotSlot>& slots,
                                        const std::vector<api::ScreenshotImage>& images);
bool attachMatchingSourceImagesToSlots(std::vector<api::ScreenshotSlot>& slots,
                                       const std::vector<api::ScreenshotImage>& images);
bool appendSourceImageSlots(std::vector<api::ScreenshotSlot>& slots, const std::string& sourcePath,
                            const std::vector<api::ScreenshotImage>& images);
bool detachComparisonSourceImagesFromSlots(std::vector<api::ScreenshotSlot>& slots,
                                           const std::vector<api::ScreenshotImage>& images);
// SlotOrder 0, 1, ...; blank original keys filled; variants follow their slot.
void normalizeSlotOrders(std::vector<api::ScreenshotSlot>& slots);

struct slotSelection {
  std::vector<api::ScreenshotImage> images;
  std::string host;   // the common lower-case host, or "mixed"
  std::string scope;  // the common usage scope, or "mixed"
};
// One image per rendered slot, the tracker's own uploads before global ones.
Result<slotSelection> selectScreenshotsFromSlots(std::string_view tracker, const std::vector<api::ScreenshotSlot>& slots,
                                                 const imageHostPolicy& policy);
bool allRenderableSlotsHaveEligibleVariant(const std::vector<api::ScreenshotSlot>& slots, std::string_view tracker,
                                           const imageHostPolicy& policy);
std::vector<api::ScreenshotImage> slotSourceImagesForRehost(const std::vector<api::ScreenshotSlot>& slots);

}  // namespace pomex::trackers
