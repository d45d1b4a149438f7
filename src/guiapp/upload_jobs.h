// Background tracker uploads: the records the front end receives and the helpers the other
// job kinds share.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/services.h"
#include "base/error.h"
#include "base/json.h"
#include "logging/logger.h"

namespace pomex::guiapp {

inline constexpr std::string_view kUploadJobEventPrefix = "upload:job:";
// Progress events of one job go out at most this often; the last one is always sent.
inline constexpr std::chrono::milliseconds kUploadEventInterval{150};

struct TrackerUploadTrackerState {
  std::string Tracker;
  std::string Status;
  std::string Task;
  std::string TaskStatus;
  std::string Message;
  int64_t CompletedPieces = 0;
  int64_t TotalPieces = 0;
  int64_t Percent = 0;
  double HashRateMiB = 0;
  int64_t UploadedCount = 0;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

struct TrackerUploadSnapshot {
  std::string JobID;
  std::string SourcePath;
  std::string Status;
  std::string CurrentTask;
  std::string CurrentTaskStatus;
  std::string CurrentMessage;
  int64_t CurrentCompletedPieces = 0;
  int64_t CurrentTotalPieces = 0;
  int64_t CurrentPercent = 0;
  double CurrentHashRateMiB = 0;
  std::vector<TrackerUploadTrackerState> Trackers;
  // Null in JSON when no tracker failed.
  std::vector<std::string> FailedTrackers;
  int64_t UploadedCount = 0;
  std::string Error;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

// Closes one resource of a job: "<name> close failed: <err>", or the panic message of
// "<name> close panicked" when the close throws.
Status closeTrackerUploadResource(std::string_view name, const std::function<Status()>& close);
// Closes a run core, then its logger (either may be absent), joining the failures in that order.
Status closeRunResources(const std::shared_ptr<api::Core>& core, const std::shared_ptr<logging::Logger>& logger);
// The prefix, then ": " and the redacted fault text when there is any.
std::string trackerUploadPanicMessage(std::string_view prefix, std::string_view fault);

}  // namespace pomex::guiapp
