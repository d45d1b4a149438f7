// The tracker catalog: every tracker id the program knows, with its kind ("unit3d" for the
// trackers served by the generic UNIT3D adapter, "non-unit3d" for the others). Each tracker's
// home registers its row; the UNIT3D sites' rows come from the UNIT3D folder's one table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/tracker_table.h"

namespace pomex::trackers {

inline constexpr std::string_view kKindUnit3D = "unit3d";
inline constexpr std::string_view kKindNonUnit3D = "non-unit3d";
// The pseudo-tracker of uploads made by hand; it has no home and is always in the catalog.
inline constexpr std::string_view kManualTracker = "MANUAL";

// One tracker's row.
struct CatalogEntry {
  std::string_view kind = kKindNonUnit3D;
  // Its place in the preferred order, 1 first; 0 for none.
  int64_t priority = 0;
  // Its uploads carry Brazilian-Portuguese provider texts.
  bool ptbrMetadata = false;
};

// A class rather than an alias, so that the homes' registrars can name it ahead.
class CatalogRegistry final : public TrackerTable<CatalogEntry> {};

// The process-wide catalog.
CatalogRegistry& Catalog();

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
// The preferred order of trackers (lower case): the trackers with a place, in its order, then the
// other UNIT3D ids ascending. A fresh copy on every call.
std::vector<std::string> TrackerPriority();
// Trackers whose uploads carry Brazilian-Portuguese provider texts.
bool NeedsPTBRLocalizedMetadata(std::string_view id);
bool AnyNeedsPTBRLocalizedMetadata(const std::vector<std::string>& ids);
// Only the MANUAL pseudo-tracker skips the modified-release rule.
bool skipsModifiedReleaseCheck(std::string_view id);

}  // namespace pomex::trackers
