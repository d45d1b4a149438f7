// The TVC search: none yet; it says why the release is skipped.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::tvc {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::tvc
