// The BHD search: the site's JSON API by IMDb or TMDB id, filtered by category, season and
// resolution.
#pragma once

#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::bhd {

// What the duplicate filter does for this tracker beyond its shared rules.
dupechecking::FilterRules DupeFilterRules();

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::bhd
