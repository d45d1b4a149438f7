// The BHDTV search: none through the API; it asks for a manual check.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::bhdtv {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::bhdtv
