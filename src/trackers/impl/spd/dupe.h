// The SPD search: the site's JSON API by IMDb id, else the title.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::spd {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::spd
