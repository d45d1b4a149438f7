// Background duplicate checks: the records the front end receives and the seams the jobs use.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/results.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "logging/logger.h"

namespace pomex::guiapp {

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
  int64_t TotalCount = 0;
  api::DupeCheckSummary Summary;
  std::string Error;
  std::string StartedAt;
  std::string FinishedAt;
  json::Value ToJSON() const;
};

using PreparedMetaExporter = api::PreparedMetaExporter;
using PreparedMetaImporter = api::PreparedMetaImporter;

// A core of its own for one background run, with its logger; both belong to the run.
struct RunCore {
  std::shared_ptr<api::Core> core;
  std::shared_ptr<logging::Logger> logger;
};

// Trimmed, blanks dropped, repeats ignoring case dropped, first spelling kept.
std::vector<std::string> normalizeTrackerList(const std::vector<std::string>& trackers);
bool isDupeTerminalStatus(std::string_view status);
std::string resultStatus(const api::DupeCheckResult& result);
std::string resultMessage(const api::DupeCheckResult& result);
std::vector<std::string> dupeResultTrackerNames(const api::DupeCheckResult& result);
void upsertDupeSummaryResult(api::DupeCheckSummary& summary, const api::DupeCheckResult& result);

}  // namespace pomex::guiapp
