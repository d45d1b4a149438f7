// The tracker catalog: every tracker id the program knows, with its kind ("unit3d" for the
// trackers served by the generic UNIT3D adapter, "non-unit3d" for the others).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex::trackers {

inline constexpr std::string_view kKindUnit3D = "unit3d";
inline constexpr std::string_view kKindNonUnit3D = "non-unit3d";

// The kind of the trimmed, upper-cased id; "" for an id outside the catalog.
std::string TrackerKind(std::string_view id);
bool IsKnownTracker(std::string_view id);
bool IsUnit3DTracker(std::string_view id);
// The UNIT3D-kind ids, ascending.
std::vector<std::string> Unit3DTrackers();
// Every id of the catalog, ascending by byte value.
std::vector<std::string> KnownTrackers();

}  // namespace pomex::trackers
