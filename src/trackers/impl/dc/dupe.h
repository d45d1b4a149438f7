// The DC search: the site's JSON API by IMDb id.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::dc {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::dc
