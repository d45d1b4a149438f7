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
#include "guiapp/upload_client_answers_reader_internal.h"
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
  // Hands the torrent of a stored upload whose site took it, and whose clients cannot find its
  // files or do not hold it, to the clients of the current settings again (after a restart too),
  // from the torrent file kept with the record; its record follows what they answer. Never uploads.
  Result<StoredHandOverAnswer> HandStoredUploadToClient(int64_t recordID);
  // A page reads the stored uploads of the release at sourcePath (of every release when it is
  // empty): the reader asks the clients about them soon, at its pace, and never in this call.
  void pageReads(std::string_view sourcePath);
  // The one reader of what the clients hold of the program's uploads, stored and in jobs.
  ClientAnswersReader& clientReader() { return reader_; }
  // The job tasks that have not returned.
  int64_t runningJobTasks() const { return uploads_.runningTasks(); }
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
  // The finished jobs' rows that hold clients' answers, for the reader: each row follows what the
  // clients say now, unless it changed since it was read (a hand-over again).
  std::vector<FollowedAnswers> finishedJobAnswers();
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
  // Stored records whose torrent is being handed over now (under claimsMu_).
  std::set<int64_t> handingRecords_;

  std::mutex stopMu_;
  std::shared_ptr<api::ProgramStop> stop_ = std::make_shared<api::ProgramStop>();
  JobTable<trackerUploadJob> uploads_;
  // After uploads_: it reads the jobs, and goes first.
  ClientAnswersReader reader_;
};

}  // namespace pomex::guiapp::internal
