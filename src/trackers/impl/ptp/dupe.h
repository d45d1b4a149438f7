// The PTP search: the group by IMDb id, then its torrents of the release's quality class.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::ptp {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::ptp
