// A source page the user gives with a release: a UNIT3D tracker's torrent page or a title page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/prepared_metadata.h"
#include "base/error.h"

namespace pomex::metadata {

struct sourceLookupResult {
  std::string Mode;  // "tracker" or "media"
  std::string Tracker;
  std::string TorrentID;
  int64_t TMDBID = 0, IMDBID = 0, TVDBID = 0, TVmazeID = 0, MALID = 0;
};

// Lower case, trimmed, without a leading "www.".
std::string normalizedHost(std::string_view host);
// (tracker id, torrent id) of a UNIT3D tracker's page with a number in its path.
std::optional<std::pair<std::string, std::string>> extractUnit3DTrackerID(std::string_view host, std::string_view path);
Result<sourceLookupResult> resolveSourceLookupURL(std::string_view text);
// Applies the record's source URL; a URL that gives nothing leaves a warning. Never fails.
void applySourceLookupOverride(api::PreparedMetadata* meta);

}  // namespace pomex::metadata
