// Release facts of the site searches: size texts, site addresses, and the query facts several
// sites share. Pages and requests are the adapter kit's (search_requests.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackers::dupechecking {

// The tracker's `url` setting, else fallback; without trailing slashes.
std::string trackerBaseURL(std::string_view tracker, std::string_view fallback, const config::Config& cfg);
// trackerBaseURL with the fallback from the kit's address table.
std::string siteBaseURL(std::string_view tracker, const config::Config& cfg);

// The first size in text ("1.5 GiB", "700 MB"): bytes rounded half away from zero.
std::optional<int64_t> parseSizeBytes(std::string_view text);
// SizeText = text trimmed (when not blank), with SizeBytes and SizeKnown when it parses.
void addSize(api::DupeEntry& entry, std::string_view text);

// The external ids' Category, else DarodIrarCategory; trimmed, upper case.
std::string categoryOfSiteMeta(const api::PreparedMetadata& meta);
// "S01E05" when season and episode are above 0, else SeasonStr and EpisodeStr joined.
std::string resolveSeasonEpisodeQuery(const api::PreparedMetadata& meta);
// The release facts the sites' category numbers are read from.
struct siteFacts {
  std::string res;
  std::string category;  // categoryOfSiteMeta
  bool bdmv = false;
  bool dvd = false;
  bool remux = false;
  bool disc = false;
  bool uhd = false;
};
siteFacts siteFactsOf(const api::PreparedMetadata& meta);

}  // namespace pomex::trackers::dupechecking
