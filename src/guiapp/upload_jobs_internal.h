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
                                         bool noSeed, const std::string& runLogLevel,
                                         const std::map<std::string, std::string>& leftOut = {});
  Result<TrackerUploadSnapshot> GetTrackerUploadSnapshot(const std::string& jobID);
  Status CancelTrackerUpload(const std::string& jobID);
  Result<std::string> RetryFailedTrackerUpload(const std::string& jobID);
  // Hands the torrent of a tracker whose site took the upload, and whose client did not, to the
  // clients of the current settings again; answers the job's snapshot. Never uploads.
  Result<TrackerUploadSnapshot> HandTrackerUploadToClient(const std::string& jobID, const std::string& tracker);
  // Reads the clients' answers again on the finished jobs of the release at sourcePath (every
  // release when it is empty), so that what is stored of their uploads is what the clients say.
  void readClientsOfFinishedJobs(std::string_view sourcePath);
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
                                         const std::optional<api::UploadOptions>& replaceOptions,
                                         const std::map<std::string, std::string>& leftOut = {});
  // Stores each tracker of the job that got nothing (the user left it out, or its rules turned
  // it away), with why.
  void recordLeftOutTrackers(const Context& ctx, const trackerUploadJob& job,
                             const std::map<std::string, std::string>& leftOut);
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
  // Reads the clients' answers on a finished job's rows again; each row follows what they say now,
  // and its stored upload with it.
  void readClientsAgain(const std::shared_ptr<trackerUploadJob>& job);
  // After the job's end, while a client answer is no state yet: reads the clients again every
  // kUploadClientFollowInterval, until the answers settle, the job is stopped or
  // kUploadClientFollowLimit has passed.
  void followClientsAfterEnd(const Context& jobCtx, const std::shared_ptr<trackerUploadJob>& job);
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

  // The jobs that follow their clients after their end, by the cancel that ends it; no new one
  // starts while stopAllUploadJobs runs.
  std::mutex followMu_;
  std::map<const trackerUploadJob*, CancelFunc> following_;
  bool followStopped_ = false;

  std::mutex stopMu_;
  std::shared_ptr<api::ProgramStop> stop_ = std::make_shared<api::ProgramStop>();
  JobTable<trackerUploadJob> uploads_;
};

}  // namespace pomex::guiapp::internal
