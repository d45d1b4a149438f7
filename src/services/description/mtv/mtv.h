// MTV's description, built for uploads, dry runs and previews: the media report in
// "[darodirar]" tags (a Blu-ray's summary, else the DarodIrar report), a DVD's VOB report, the
// tone-mapped header of HDR screenshots, the screenshots as linked thumbnails, and the caller's
// notes, cleaned of quotes, NFO spoilers, images, the program's signature and empty alignments,
// in a spoiler.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::services::description::mtv {

// Trimmed, never three line breaks in a row; "" when every part is empty.
Result<std::string> BuildDescription(const Context& ctx, std::string_view notes,
                                     const std::vector<api::ScreenshotImage>& screenshots,
                                     const api::PreparedMetadata& meta, const config::Config& cfg);

Result<std::string> buildDarodIrarBlock(std::string_view dbPath, const api::PreparedMetadata& meta);
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& screenshots);
bool shouldIncludeTonemappedHeader(const std::vector<api::ScreenshotImage>& screenshots,
                                   const api::PreparedMetadata& meta, const config::Config& cfg);
std::string sanitizeNotes(std::string_view notes);
std::string normalize(std::string_view text);

}  // namespace pomex::services::description::mtv
