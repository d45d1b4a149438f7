// The one search of the UNIT3D sites: the torrent filter API through the tracker-data client,
// with the ids of each site's category, type and resolution.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/handler.h"
#include "trackers/trackerdata/client.h"

namespace pomex::trackers::impl::unit3d {

// The UNIT3D torrent filter query of a release, or none without a TMDB id or a known category.
std::optional<trackers::trackerdata::Query> buildUnit3DSearchParams(std::string_view tracker,
                                                                    const api::PreparedMetadata& meta);
std::string resolveUnit3DDupeCategoryID(std::string_view tracker, std::string_view text);
std::string resolveUnit3DDupeTypeID(std::string_view tracker, std::string_view text);
std::string resolveUnit3DDupeResolutionID(std::string_view tracker, std::string_view text);

// What the duplicate filter does for some of the sites beyond its shared rules.
std::vector<std::pair<std::string, dupechecking::FilterRules>> DupeFilterRules();

// The search the registry builds under every UNIT3D id; none without the tracker-data client.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::unit3d
