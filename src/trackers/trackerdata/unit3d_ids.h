// The ids and names UNIT3D trackers share for categories, types and resolutions, and where a
// tracker's API key and base URL are found in the settings.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"

namespace pomex::trackers::trackerdata {

std::string normalizeUnit3DLookupKey(std::string_view word);
std::string CanonicalUnit3DCategory(std::string_view word);
std::string CanonicalUnit3DType(std::string_view word);
std::string CanonicalUnit3DResolution(std::string_view word);
std::string CategoryID(std::string_view word);
std::string TypeID(std::string_view word);
std::string ResolutionID(std::string_view word);
std::vector<std::string> CategoryNames(std::string_view id);
std::vector<std::string> TypeNames(std::string_view id);
std::vector<std::string> ResolutionNames(std::string_view id);

std::string TrackerAPIKey(std::string_view trackerID, const config::Config& cfg);
bool IsUnit3DTrackerWithConfig(std::string_view trackerID, const config::Config& cfg);
// The base against which UNIT3D API paths are resolved: the user's site address ("url", the one
// the upload goes to) first, then the announce URL's site, then the catalog; nullopt when none
// knows the tracker.
std::optional<std::string> baseURLForTrackerWithConfig(std::string_view trackerID, const config::Config& cfg);
std::string baseFromAnnounce(std::string_view announce);

}  // namespace pomex::trackers::trackerdata
