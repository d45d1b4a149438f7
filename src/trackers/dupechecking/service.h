// The duplicate-check service: for each chosen tracker, the blocking rule failures, the
// banned-group gate, the tracker's search and the duplicate filter, up to four trackers at a
// time, with progress per tracker through the context's reporter.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/progress.h"
#include "api/services.h"
#include "config/config.h"
#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::trackers {
class BannedGroupChecker;
}

namespace pomex::trackers::dupechecking {

inline constexpr int kMaxDupeWorkers = 4;
inline constexpr std::chrono::seconds kDupeHTTPTimeout{20};
inline constexpr std::chrono::seconds kCancelDrainTimeout{5};

// What NewService builds, replaceable by tests.
struct ServiceOptions {
  std::shared_ptr<httpclient::Client> http;              // none: a client with a 20 s time-out
  std::shared_ptr<trackers::BannedGroupChecker> banned;  // none with bannedSet: no checker
  bool bannedSet = false;
  std::shared_ptr<const HandlerMap> handlers;  // none: buildHandlers
  dupeFilter filter;                           // none: FilterDupes
  std::chrono::milliseconds cancelDrainTimeout = kCancelDrainTimeout;
};

class Service final : public api::DupeService, public std::enable_shared_from_this<Service> {
 public:
  Result<api::DupeCheckSummary> Check(const Context& ctx, api::PreparedMetadata meta,
                                      std::vector<std::string> trackers) override;
  // One tracker's result; only the workers call it.
  api::DupeCheckResult checkTracker(const Context& ctx, const std::string& tracker,
                                    const api::PreparedMetadata& meta) const;

  struct Fields {
    config::Config cfg;
    std::shared_ptr<api::Logger> logger;
    std::shared_ptr<httpclient::Client> http;
    std::shared_ptr<trackers::trackerdata::Client> tracker;
    std::shared_ptr<trackers::BannedGroupChecker> banned;
    std::shared_ptr<const HandlerMap> handlers;
    dupeFilter filter;
    std::chrono::milliseconds cancelDrainTimeout{kCancelDrainTimeout};
  };
  explicit Service(Fields f) : f_(std::move(f)) {}

 private:
  void emitDupeProgress(const Context& ctx, const api::DupeProgressUpdate& update) const;
  Fields f_;
};

std::shared_ptr<Service> NewService(std::shared_ptr<api::Logger> logger, const config::Config& cfg);
std::shared_ptr<Service> NewServiceWithOptions(std::shared_ptr<api::Logger> logger, const config::Config& cfg,
                                               ServiceOptions options);

// The progress message of a finished result.
std::string dupeProgressMessage(const api::DupeCheckResult& result);
// Results with the trackers skipped for the same rule (or reason) merged into one result each.
std::vector<api::DupeCheckResult> groupRuleSkippedResults(const std::vector<api::DupeCheckResult>& results);

}  // namespace pomex::trackers::dupechecking
