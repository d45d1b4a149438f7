// The duplicate-check job controller: one background duplicate check per job, on a run core of
// its own seeded with the main core's cached preview, merged tracker by tracker into
// "dupe:job:<id>" snapshots.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/progress.h"
#include "api/request.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"
#include "guiapp/dupe_jobs.h"
#include "guiapp/job_table_internal.h"

namespace pomex::guiapp::internal {

// A tracker status is terminal when, trimmed and ignoring case, it is failed, skipped,
// canceled or completed.
bool isDupeTerminalStatus(std::string_view status);
std::string resultStatus(const api::DupeCheckResult& result);
std::string resultMessage(const api::DupeCheckResult& result);
// The ids a result stands for: its tracker text split at commas, upper-cased, without repeats.
std::vector<std::string> dupeResultTrackerNames(const api::DupeCheckResult& result);
void upsertDupeSummaryResult(api::DupeCheckSummary& summary, const api::DupeCheckResult& result);

struct dupeCheckJob;

class DupeJobController : public AppController {
 public:
  explicit DupeJobController(AppRuntime& rt);
  ~DupeJobController();

  Result<std::string> StartDupeCheck(const std::string& path, const api::ExternalIDOverrides& overrides,
                                     const api::ReleaseNameOverrides& nameOverrides,
                                     const std::vector<std::string>& trackers);
  Result<DupeCheckSnapshot> GetDupeCheckSnapshot(const std::string& jobID);
  Status CancelDupeCheck(const std::string& jobID);
  // Cancels every job and waits for its task; finished jobs stay readable.
  void stopAllDupeJobs();

  void bindMethods(MethodTable& t) override;

 private:
  void runDupeCheckJob(const Context& jobCtx, const Context& eventCtx, const std::shared_ptr<dupeCheckJob>& job);
  static void applyDupeProgress(const Context& eventCtx, dupeCheckJob& job, const api::DupeProgressUpdate& update);

  JobTable<dupeCheckJob> dupes_;
};

}  // namespace pomex::guiapp::internal
