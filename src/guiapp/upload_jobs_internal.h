// The tracker-upload job controller: one release uploaded to its trackers one after another,
// each tracker with one prepared upload on the job's own run core, followed through
// "upload:job:<id>" snapshots; the failed trackers can be retried as a new job.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/program_stop.h"
#include "api/progress.h"
#include "api/request.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"
#include "guiapp/job_table_internal.h"
#include "guiapp/upload_jobs.h"

namespace pomex::guiapp::internal {

struct trackerUploadJob;

class UploadJobController : public AppController {
 public:
  explicit UploadJobController(AppRuntime& rt);
  ~UploadJobController();

  Result<std::string> StartTrackerUpload(const std::string& path, const api::ExternalIDOverrides& overrides,
                                         const api::ReleaseNameOverrides& nameOverrides,
                                         const std::vector<std::string>& trackers,
                                         const std::vector<std::string>& ignoreDupesFor,
                                         const std::map<std::string, std::map<std::string, std::string>>& answers,
                                         const std::vector<api::DescriptionBuilderGroup>& groups, bool debug,
                                         bool noSeed, const std::string& runLogLevel);
  Result<TrackerUploadSnapshot> GetTrackerUploadSnapshot(const std::string& jobID);
  Status CancelTrackerUpload(const std::string& jobID);
  Result<std::string> RetryFailedTrackerUpload(const std::string& jobID);
  // Hands the torrent of a tracker whose site took the upload, and whose client did not, to the
  // clients of the current settings again; answers the job's snapshot. Never uploads.
  Result<TrackerUploadSnapshot> HandTrackerUploadToClient(const std::string& jobID, const std::string& tracker);
  // Cancels every job and waits for its task; finished jobs stay readable.
  void stopAllUploadJobs();

  void bindMethods(MethodTable& t) override;

 private:
  // StartTrackerUpload, with complete upload options that replace the ones built (a retry's).
  Result<std::string> startTrackerUpload(const std::string& path, const api::ExternalIDOverrides& overrides,
                                         const api::ReleaseNameOverrides& nameOverrides,
                                         const std::vector<std::string>& trackers,
                                         const std::vector<std::string>& ignoreDupesFor,
                                         const std::map<std::string, std::map<std::string, std::string>>& answers,
                                         const std::vector<api::DescriptionBuilderGroup>& groups, bool debug,
                                         bool noSeed, const std::string& runLogLevel,
                                         const std::optional<api::UploadOptions>& replaceOptions);
  void runTrackerUploadJob(const Context& jobCtx, const Context& eventCtx,
                           const std::shared_ptr<trackerUploadJob>& job);
  void runTrackerUploadJobLoop(const Context& jobCtx, const Context& eventCtx,
                               const std::shared_ptr<trackerUploadJob>& job);
  static std::pair<int64_t, Error> runTrackerUploads(const Context& ctx, const std::shared_ptr<trackerUploadJob>& job,
                                                     const std::vector<std::string>& trackers);
  static void applyTrackerUploadProgress(const Context& eventCtx, trackerUploadJob& job,
                                         const api::UploadProgressUpdate& update);
  static void settleTrackerRowsLocked(trackerUploadJob& job, const std::vector<std::string>& trackers, int64_t count,
                                      const Error& err, bool canceled);
  static void failTrackerUploadJob(const Context& eventCtx, trackerUploadJob& job, const std::string& message);
  // Whether the tracker still bans the release group, by the lists as stored now.
  bool stillBansGroup(const std::string& tracker, const std::string& group);
  // The flag that stopAllUploadJobs raises, for a job that starts now.
  std::shared_ptr<const api::ProgramStop> programStop();

  // The trackers one job uploads a release to, entered before the job's start does any work.
  struct uploadClaim {
    std::string release;
    std::set<std::string> trackers;  // tracker ids, upper-cased
    std::shared_ptr<trackerUploadJob> job;
  };
  // Refuses a start while a running upload of the release shares a tracker with it; otherwise
  // enters the job's claim. The check and the entry are one step under claimsMu_, so two starts
  // can never both pass.
  Result<std::shared_ptr<uploadClaim>> claimTrackers(const std::string& sourcePath,
                                                     const std::vector<std::string>& trackers,
                                                     const std::shared_ptr<trackerUploadJob>& job);
  void releaseClaim(const std::shared_ptr<uploadClaim>& claim);

  std::mutex claimsMu_;
  std::map<std::string, std::vector<std::shared_ptr<uploadClaim>>> claims_;

  std::mutex stopMu_;
  std::shared_ptr<api::ProgramStop> stop_ = std::make_shared<api::ProgramStop>();
  JobTable<trackerUploadJob> uploads_;
};

}  // namespace pomex::guiapp::internal
