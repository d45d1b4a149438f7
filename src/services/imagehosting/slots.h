// Usage scopes and the attachment of uploaded links to a release's screenshot slots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/repository.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::services::imagehosting {

inline constexpr std::string_view kGlobalUsageScope = "global";
inline constexpr std::string_view kTrackerScopePrefix = "tracker:";

// "tracker:" and the trimmed upper-case id; "global" for a blank id.
std::string TrackerImageUsageScope(std::string_view tracker);
// Trimmed; blank or "global" in any case is "global"; "tracker:<id>" in any case is the
// tracker's scope; anything else comes back trimmed.
std::string normalizeUsageScope(std::string_view scope);

struct slotApplyCounts {
  int64_t applied = 0;    // links that became variants
  int64_t ordered = 0;    // of those, the ones placed by slot order
  int64_t unmatched = 0;  // links left without a slot
};

// Each distinct link becomes a variant of the slots holding its image (else of the slot whose
// original URL is one of its links); links left over go, in order, to the rendered slots without
// an image when they are exactly as many. A variant replaces one with the same host and scope.
slotApplyCounts applyUploadedVariantsToSlots(std::vector<api::ScreenshotSlot>& slots,
                                             const std::vector<api::UploadedImageLink>& links);

// Stores the links as variants of the release's stored slots (writing the slots back when the
// ordered fallback placed images).
Result<slotApplyCounts> syncScreenshotSlotVariants(const Context& ctx, api::MetadataRepository* repo,
                                                   const std::string& sourcePath,
                                                   const std::vector<api::UploadedImageLink>& links);

}  // namespace pomex::services::imagehosting
