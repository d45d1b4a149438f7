// The machinery every kind of background job shares (duplicate checks, tracker uploads, DVD-menu
// captures): the record each kind builds on, with its lock, cancel function, run core and paced
// snapshot events, and the table that starts, finds, retires and stops the jobs of one kind.
//
// Locks: the table's lock comes before a job's lock, never the other way round; events are sent
// and cancel functions called outside every lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sync.h"
#include "base/time.h"
#include "logging/logger.h"

namespace pomex::guiapp::internal {

// The job statuses the kinds share.
inline constexpr std::string_view kJobQueued = "queued";
inline constexpr std::string_view kJobRunning = "running";
inline constexpr std::string_view kJobCompleted = "completed";
inline constexpr std::string_view kJobCompletedWithErrors = "completed_with_errors";
inline constexpr std::string_view kJobFailed = "failed";
inline constexpr std::string_view kJobCanceled = "canceled";

// "<unix nanoseconds>-<random hex>", or the nanoseconds alone when the random source fails.
std::string randomJobID();
// RFC 3339 in UTC to the whole second; empty for the zero time.
std::string jobTimeText(const Time& t);

// Closes one resource of a job: "<name> close failed: <err>", or the panic message of
// "<name> close panicked" when the close throws.
Status closeTrackerUploadResource(std::string_view name, const std::function<Status()>& close);
// Closes a run core, then its logger (either may be absent), joining the failures in that order.
Status closeRunResources(const std::shared_ptr<api::Core>& core, const std::shared_ptr<logging::Logger>& logger);
// The prefix, then ": " and the redacted fault text when there is any.
std::string trackerUploadPanicMessage(std::string_view prefix, std::string_view fault);

// How often one job's progress events may reach the front end. Status events (registration,
// start, end and the kind's own steps) always go out.
struct SnapshotThrottle {
  // Zero: every progress event goes out.
  Duration interval{};
  // A progress event inside the window is held and sent once the window has passed; otherwise
  // it is dropped and the next event carries the state of its moment.
  bool holdLatest = false;
  // Status events restart the window too.
  bool statusEventsRestart = false;
};

// One kind of job: its event name, pacing and retention, and what it needs of the application.
struct JobKind {
  std::string eventPrefix;
  SnapshotThrottle throttle;
  // Finished jobs kept in the table, the earliest finished leaving first; 0 keeps them all.
  size_t finishedLimit = 0;
  // How long a finished job stays after its end; zero keeps it until the program ends.
  Duration retention{};
  // Shut-down empties the table (and so ends every retention).
  bool dropAllOnStop = false;

  // Sends one event to the front end.
  std::function<void(const Context&, std::string_view, const json::Value&)> emit;
  // The clock of job times and throttles; the system clock when empty.
  std::function<Time()> now;
  // Whether events reach the front end yet (the window's start hook has run); asked once per job.
  std::function<bool()> eventsOn;
  // Writes a warning to the program's log; nothing when empty.
  std::function<void(std::string_view)> warn;
  // What a lookup of an unknown id answers, and of a blank id when blankID is empty.
  Error notFound;
  Error blankID;
};

class JobTableBase;

// The part of a job record every kind shares. mu guards every field once the job is published.
class RunJob {
 public:
  explicit RunJob(std::shared_ptr<const JobKind> kind) : kind_(std::move(kind)) {}
  virtual ~RunJob() = default;
  RunJob(const RunJob&) = delete;
  RunJob& operator=(const RunJob&) = delete;

  mutable std::mutex mu;
  std::string id;
  std::string sourcePath;
  api::UploadOptions uploadOptions;
  api::ExternalIDOverrides overrides;
  api::ReleaseNameOverrides nameOverrides;
  // The job's run core and its logger; both belong to the job and are cleared once closed.
  std::shared_ptr<api::Core> core;
  std::shared_ptr<logging::Logger> logger;
  std::string status;
  std::string errorMessage;
  Time startedAt, finishedAt;
  // Cancels the job's context; cleared when the run ends.
  std::optional<CancelFunc> cancel;

  // The kind's clock, in UTC.
  Time now() const;
  // Takes the cancel function under the lock and calls it outside; nothing once the run ended.
  void cancelRun();
  // Closes the run core, then its logger, once; only the first call reports the failures.
  Status closeResources();
  // Sends the snapshot as a status event.
  void emitSnapshot(const Context& eventCtx);
  // Applies one progress update under the lock, then sends the snapshot as a progress event,
  // paced by the kind's throttle. An update for which apply returns false sends nothing.
  template <class Apply>
  void applyProgress(const Context& eventCtx, Apply&& apply) {
    std::unique_lock lock(mu);
    if (!apply()) return;
    progressEventLocked(eventCtx, lock);
  }

  // Whether the job has reached an end status; called under the lock.
  virtual bool isTerminalLocked() const = 0;
  // The snapshot the job's events carry; called under the lock.
  virtual json::Value snapshotJSONLocked() const = 0;

 private:
  friend class JobTableBase;
  void progressEventLocked(const Context& eventCtx, std::unique_lock<std::mutex>& lock);
  // Builds the snapshot under the held lock, releases it and sends the event.
  void sendLocked(const Context& eventCtx, std::unique_lock<std::mutex>& lock);
  // Sends held-back progress events while the job's task runs.
  void flushHeldEvents(const Context& eventCtx, std::stop_token stop);

  std::shared_ptr<const JobKind> kind_;
  Once cleanupOnce_;
  bool eventsReady_ = false;
  Time lastEmit_;
  bool emitPending_ = false;
  std::condition_variable_any flushCv_;
  // When a finished job leaves the table; zero until its retention starts.
  Time retainUntil_;
};

// The jobs of one kind by id, and the tasks that run them.
class JobTableBase {
 public:
  explicit JobTableBase(JobKind kind) : kind_(std::make_shared<const JobKind>(std::move(kind))) {}
  JobTableBase(const JobTableBase&) = delete;
  JobTableBase& operator=(const JobTableBase&) = delete;

  const std::shared_ptr<const JobKind>& kind() const { return kind_; }
  Time now() const;

  using Body = std::function<void(const Context& jobCtx, const Context& eventCtx)>;
  // Gives the job a new id and a context of its own under eventCtx, files it (pruning finished
  // jobs to the kind's limit), sends its first snapshot and starts its task. The task runs body,
  // starts the retention of the job once it has finished, and calls the job's cancel function.
  std::string start(const std::shared_ptr<RunJob>& job, const Context& eventCtx, Body body);
  // Cancels every job, waits for their tasks, closes their resources and, when the kind says
  // so, empties the table.
  void stopAll();
  // The job tasks that have not returned yet.
  int64_t runningTasks() const { return running_.load(); }

 protected:
  // The job filed under id, after finished jobs whose retention ran out have left.
  std::shared_ptr<RunJob> find(const std::string& id);
  Result<std::shared_ptr<RunJob>> findByID(std::string_view id);
  // Every job filed now, after those whose retention ran out have left.
  std::vector<std::shared_ptr<RunJob>> filed();

 private:
  void retire(const std::shared_ptr<RunJob>& job);
  // A job whose task raised an exception: failed with its masked message, which is logged.
  void failAfterFault(const std::shared_ptr<RunJob>& job, const Context& eventCtx, const Error& fault);
  bool holdsLocked(const std::shared_ptr<RunJob>& job) const;
  void pruneFinishedLocked();
  void expireLocked();
  void deleteLocked(const std::shared_ptr<RunJob>& job);

  std::shared_ptr<const JobKind> kind_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<RunJob>> jobs_;
  std::atomic<int64_t> running_{0};
  // The job tasks; declared last so they are joined before the table goes away.
  WaitGroup tasks_;
};

template <class Job>
class JobTable : public JobTableBase {
 public:
  using JobTableBase::JobTableBase;
  std::shared_ptr<Job> get(const std::string& id) { return std::static_pointer_cast<Job>(find(id)); }
  std::vector<std::shared_ptr<Job>> all() {
    std::vector<std::shared_ptr<Job>> out;
    for (std::shared_ptr<RunJob>& job : filed()) out.push_back(std::static_pointer_cast<Job>(std::move(job)));
    return out;
  }
  std::shared_ptr<Job> newJob() const { return std::make_shared<Job>(kind()); }

  // The job filed under the trimmed id, or the kind's blank-id or not-found error.
  Result<std::shared_ptr<Job>> lookup(std::string_view id) {
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<RunJob> job, findByID(id));
    return std::static_pointer_cast<Job>(std::move(job));
  }
  // The job's snapshot, taken under its lock.
  template <class J = Job>
  Result<decltype(std::declval<const J&>().snapshotLocked())> snapshot(std::string_view id) {
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, lookup(id));
    std::lock_guard lock(job->mu);
    return job->snapshotLocked();
  }
  // Cancels the job's run; a job that has ended is left as it is.
  Status cancel(std::string_view id) {
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, lookup(id));
    job->cancelRun();
    return OkStatus();
  }
};

}  // namespace pomex::guiapp::internal
