// The NBL search: the JSON API by TVmaze id, else IMDb id, else the title.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::nbl {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::nbl
