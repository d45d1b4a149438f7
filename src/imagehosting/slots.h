// The attachment of uploaded links to a release's stored screenshot slots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/repository.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/slots.h"

namespace pomex::imagehosting {

// Stores the links as variants of the release's stored slots (writing the slots back when the
// ordered fallback placed images).
Result<trackers::slotApplyCounts> syncScreenshotSlotVariants(const Context& ctx, api::MetadataRepository* repo,
                                                   const std::string& sourcePath,
                                                   const std::vector<api::UploadedImageLink>& links);

}  // namespace pomex::imagehosting
