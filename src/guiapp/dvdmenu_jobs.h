// Background DVD-menu captures: the record the front end receives.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "api/screenshots.h"
#include "base/json.h"

namespace pomex::guiapp {

inline constexpr std::string_view kDVDMenuJobEventPrefix = "dvdmenu:job:";
// Unforced events of one job go out at most this often.
inline constexpr std::chrono::milliseconds kDVDMenuEventInterval{150};
// Finished jobs kept in the table, and how long each stays.
inline constexpr size_t kDVDMenuFinishedJobLimit = 200;
inline constexpr std::chrono::hours kDVDMenuJobRetention{24};

using DVDMenuCaptureSnapshot = api::DVDMenuCaptureSnapshot;

}  // namespace pomex::guiapp
