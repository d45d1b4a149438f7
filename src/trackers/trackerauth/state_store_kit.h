// The tracker auth-state store as the adapter kit sees it (the adapters keep their sealed
// per-user keys through it).
#pragma once

#include <memory>

#include "trackers/impl/commonhttp/auth_state.h"

namespace pomex::trackerauth {

std::shared_ptr<trackers::impl::commonhttp::AuthStateStore> NewKitAuthStateStore();

}  // namespace pomex::trackerauth
