// The built-in banned release groups of the UNIT3D sites that publish no list of their own, and
// how the others publish theirs.
#pragma once

namespace pomex::trackers {
class BannedGroupRegistry;
}

namespace pomex::trackers::impl::unit3d {

void RegisterBannedGroups(trackers::BannedGroupRegistry& r);
void RegisterPublishedBannedGroups(trackers::BannedGroupRegistry& r);

}  // namespace pomex::trackers::impl::unit3d
