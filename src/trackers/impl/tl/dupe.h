// The TL search: the site's JSON browse list by title.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::tl {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::tl
