// The BTN search: the JSON-RPC API, for series only, by TVDB id and episode or season.
#pragma once

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::btn {

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::btn
