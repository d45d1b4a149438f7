// The BBCode description of an HDB upload: a source line for a bare WEB-DL, the disc report,
// the base description rewritten into the tags the site accepts, the disc-menu images, the
// screenshots and the user's signature.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::services::description::hdb {

Result<std::string> BuildDescription(const Context& ctx, std::string_view base,
                                     const std::vector<api::ScreenshotImage>& menuImages,
                                     const api::PreparedMetadata& meta, const config::Config& cfg,
                                     const std::vector<api::ScreenshotImage>& screenshots);

Result<std::string> buildDiscSection(std::string_view dbPath, const api::PreparedMetadata& meta);
std::string transformBaseDescription(std::string_view text, bool removeImages);
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& images, int64_t limit);
std::vector<std::string> splitCSV(std::string_view text);
std::string normalize(std::string_view text);

}  // namespace pomex::services::description::hdb
