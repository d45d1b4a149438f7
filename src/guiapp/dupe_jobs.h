// Background duplicate checks: the records the front end receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "base/json.h"

namespace pomex::guiapp {

// The job id is appended to this, so a front end can follow a single job by its event name.
inline constexpr std::string_view kDupeJobEventPrefix = "dupe:job:";

struct DupeCheckTrackerState {
  std::string Tracker;
  std::string Status;
  std::string Message;
  api::DupeCheckResult Result;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

struct DupeCheckSnapshot {
  std::string JobID;
  std::string SourcePath;
  std::string Status;
  std::vector<DupeCheckTrackerState> Trackers;
  int64_t CompletedCount = 0;
  // Grows past the selection when results name further trackers: a job started for blu alone ends
  // at 3 once AAA and BBB report too.
  int64_t TotalCount = 0;
  api::DupeCheckSummary Summary;
  std::string Error;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

}  // namespace pomex::guiapp
