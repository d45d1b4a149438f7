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
// Every id whose kind equals kind exactly, ascending.
std::vector<std::string> trackersByKind(std::string_view kind);
// The preferred order of trackers (lower case): fifteen fixed ids, then the other UNIT3D ids
// ascending. A fresh copy on every call.
std::vector<std::string> TrackerPriority();
// Trackers whose uploads carry Brazilian-Portuguese provider texts (BT, ASC, BJS).
bool NeedsPTBRLocalizedMetadata(std::string_view id);
bool AnyNeedsPTBRLocalizedMetadata(const std::vector<std::string>& ids);
// Only the MANUAL pseudo-tracker skips the modified-release rule.
bool skipsModifiedReleaseCheck(std::string_view id);

}  // namespace pomex::trackers
