// The GPW search: the site's JSON API by IMDb id, one entry per torrent of the group.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::gpw {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::gpw
