// AR's own BBCode description: a green title line, then red-headed sections for the database
// links, the technical report, the plot, the genres, the screenshots, the trailer and the
// user's cleaned notes. Also the metadata resolvers the form shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/error.h"
#include "trackers/adapter.h"

namespace pomex::trackers::impl::ar {

std::string buildDescription(std::string_view dbPath, const api::PreparedMetadata& meta,
                             const DescriptionAssets& assets);
std::string resolveGenres(const api::PreparedMetadata& meta);
std::string resolveOverview(const api::PreparedMetadata& meta);
std::string resolveIMDbURL(const api::PreparedMetadata& meta);
std::string buildDatabaseLinks(const api::PreparedMetadata& meta);
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& shots);
std::string cleanNotes(std::string_view notes);
Result<std::string> readBDSummary(std::string_view dbPath, const api::PreparedMetadata& meta);
Result<std::string> readTextFile(std::string_view path);

}  // namespace pomex::trackers::impl::ar
