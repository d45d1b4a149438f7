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

struct DVDMenuCaptureSnapshot {
  std::string JobID;
  std::string SourcePath;
  std::string Status;
  std::string Phase;
  std::string Message;
  int64_t DiscoveredMenus = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t CapturedCount = 0;
  int64_t WarningCount = 0;
  api::DVDMenuCaptureResult Result;
  std::string Error;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

bool isDVDMenuJobTerminal(std::string_view status);

}  // namespace pomex::guiapp
