// The ANT search: the site's JSON API by TMDB id, else IMDb id; only results of the release's
// resolution, with their files, links and flags.
#pragma once

#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::ant {

// What the duplicate filter does for this tracker beyond its shared rules.
dupechecking::FilterRules DupeFilterRules();

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::ant
