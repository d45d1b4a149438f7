#include "guiapp/upload_jobs.h"

#include <condition_variable>
#include <exception>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include "api/counted_error.h"
#include "api/helpers.h"
#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "guiapp/app.h"
#include "guiapp/internal.h"
#include "guiapp/run_cores.h"
#include "guishared/runtime.h"
#include "logging/sanitize.h"
#include "redaction/redaction.h"

namespace pomex::guiapp {

namespace {

constexpr std::string_view kQueued = "queued";
constexpr std::string_view kRunning = "running";
constexpr std::string_view kSuccess = "success";
constexpr std::string_view kFailed = "failed";
constexpr std::string_view kCanceled = "canceled";
constexpr std::string_view kCompleted = "completed";
constexpr std::string_view kCompletedWithErrors = "completed_with_errors";

std::string timeText(const Time& t) { return t.IsZero() ? std::string() : t.UTC().FormatRFC3339(); }

// An empty list travels as no list, so the prepared record keeps its groups.
std::optional<std::vector<api::DescriptionBuilderGroup>> requestGroups(
    const std::vector<api::DescriptionBuilderGroup>& groups) {
  if (groups.empty()) return std::nullopt;
  return api::CloneDescriptionBuilderGroups(groups);
}

}  // namespace

json::Value TrackerUploadTrackerState::ToJSON() const {
  json::Value v = json::Value::object();
  v["tracker"] = Tracker;
  v["status"] = Status;
  v["task"] = Task;
  v["taskStatus"] = TaskStatus;
  v["message"] = Message;
  v["completedPieces"] = CompletedPieces;
  v["totalPieces"] = TotalPieces;
  v["percent"] = Percent;
  v["hashRateMiB"] = HashRateMiB;
  v["uploadedCount"] = UploadedCount;
  v["startedAt"] = StartedAt;
  v["finishedAt"] = FinishedAt;
  return v;
}

json::Value TrackerUploadSnapshot::ToJSON() const {
  json::Value v = json::Value::object();
  v["jobID"] = JobID;
  v["sourcePath"] = SourcePath;
  v["status"] = Status;
  v["currentTask"] = CurrentTask;
  v["currentTaskStatus"] = CurrentTaskStatus;
  v["currentMessage"] = CurrentMessage;
  v["currentCompletedPieces"] = CurrentCompletedPieces;
  v["currentTotalPieces"] = CurrentTotalPieces;
  v["currentPercent"] = CurrentPercent;
  v["currentHashRateMiB"] = CurrentHashRateMiB;
  v["trackers"] = json::ListToJSON(Trackers);
  v["failedTrackers"] = json::NilListToJSON(FailedTrackers);
  v["uploadedCount"] = UploadedCount;
  v["error"] = Error;
  v["startedAt"] = StartedAt;
  v["finishedAt"] = FinishedAt;
  return v;
}

std::string trackerUploadPanicMessage(std::string_view prefix, std::string_view fault) {
  std::string text(strings::TrimSpace(redaction::RedactValue(fault)));
  if (text.empty()) return std::string(prefix);
  return Sprintf("%s: %s", prefix, text);
}

Status closeTrackerUploadResource(std::string_view name, const std::function<Status()>& close) {
  if (!close) return OkStatus();
  try {
    Status st = close();
    if (!st) return Unexpected(Errorf("%s close failed: %w", name, st.error()));
    return OkStatus();
  } catch (const std::exception& e) {
    return Unexpected(errors::New(trackerUploadPanicMessage(Sprintf("%s close panicked", name), e.what())));
  } catch (...) {
    return Unexpected(errors::New(trackerUploadPanicMessage(Sprintf("%s close panicked", name), "")));
  }
}

Status closeRunResources(const std::shared_ptr<api::Core>& core, const std::shared_ptr<logging::Logger>& logger) {
  std::vector<Error> errs;
  if (core) {
    if (Status st = closeTrackerUploadResource("core", [&] { return core->Close(); }); !st) errs.push_back(st.error());
  }
  if (logger) {
    if (Status st = closeTrackerUploadResource("logger", [&] { return logger->Close(); }); !st)
      errs.push_back(st.error());
  }
  if (Error joined = errors::Join(std::move(errs))) return Unexpected(std::move(joined));
  return OkStatus();
}

struct App::trackerUploadJob {
  std::mutex mu;
  // Wakes the task that sends a progress event the throttle held back.
  std::condition_variable_any flushCv;
  Once cleanupOnce;
  std::string id;
  std::string sourcePath;
  api::UploadOptions uploadOptions;
  runOptions run;
  std::shared_ptr<api::Core> core;
  std::shared_ptr<logging::Logger> logger;
  api::ExternalIDOverrides overrides;
  api::ReleaseNameOverrides nameOverrides;
  std::map<std::string, std::map<std::string, std::string>> questionnaireAnswers;
  std::vector<api::DescriptionBuilderGroup> descriptionGroups;
  std::vector<std::string> trackers;
  std::vector<std::string> ignoreDupesFor;
  std::map<std::string, TrackerUploadTrackerState> states;
  std::vector<std::string> failedTrackers;
  int64_t uploadedCount = 0;
  std::string status;
  std::string currentTask, currentTaskStatus, currentMessage;
  int64_t currentCompleted = 0, currentTotal = 0, currentPercent = 0;
  double currentHashRateMiB = 0;
  std::string errorMessage;
  Time startedAt, finishedAt;
  std::optional<CancelFunc> cancel;
  // Events go out only when the job was started under the window shell's runtime context.
  bool eventsReady = false;
  // Progress throttle: when the last event went out, and whether a held-back one is due.
  Time lastEmit;
  bool emitPending = false;

  bool isTerminalLocked() const {
    return status == kCompleted || status == kCompletedWithErrors || status == kCanceled || status == kFailed;
  }

  // The job's own spelling of a tracker an update names in any case.
  std::string jobTrackerLocked(std::string_view name) const {
    for (const std::string& t : trackers)
      if (strings::EqualFold(t, name)) return t;
    return std::string(name);
  }

  TrackerUploadSnapshot snapshotLocked() const {
    TrackerUploadSnapshot s;
    s.JobID = id;
    s.SourcePath = sourcePath;
    s.Status = status;
    s.CurrentTask = currentTask;
    s.CurrentTaskStatus = currentTaskStatus;
    s.CurrentMessage = currentMessage;
    s.CurrentCompletedPieces = currentCompleted;
    s.CurrentTotalPieces = currentTotal;
    s.CurrentPercent = currentPercent;
    s.CurrentHashRateMiB = currentHashRateMiB;
    for (const std::string& t : trackers) {
      auto it = states.find(t);
      if (it != states.end()) {
        s.Trackers.push_back(it->second);
      } else {
        TrackerUploadTrackerState row;
        row.Tracker = t;
        row.Status = std::string(kQueued);
        row.Message = std::string(kQueued);
        s.Trackers.push_back(std::move(row));
      }
    }
    s.FailedTrackers = failedTrackers;
    s.UploadedCount = uploadedCount;
    s.Error = errorMessage;
    s.StartedAt = timeText(startedAt);
    s.FinishedAt = timeText(finishedAt);
    return s;
  }

  // Closes the run core, then its logger, once; only the first call reports failures.
  Status closeResources() {
    Status out = OkStatus();
    cleanupOnce.Do([&] {
      std::shared_ptr<api::Core> c;
      std::shared_ptr<logging::Logger> l;
      {
        std::lock_guard lock(mu);
        c = std::exchange(core, nullptr);
        l = std::exchange(logger, nullptr);
      }
      out = closeRunResources(c, l);
    });
    return out;
  }
};

Time App::jobNow() const {
  if (jobClock_) return jobClock_().UTC();
  return Time::Now().UTC();
}

void App::setJobClock(std::function<Time()> clock) { jobClock_ = std::move(clock); }

Result<std::string> App::StartTrackerUpload(const std::string& path, const api::ExternalIDOverrides& overrides,
                                            const api::ReleaseNameOverrides& nameOverrides,
                                            const std::vector<std::string>& trackers,
                                            const std::vector<std::string>& ignoreDupesFor,
                                            const std::map<std::string, std::map<std::string, std::string>>& answers,
                                            const std::vector<api::DescriptionBuilderGroup>& groups, bool debug,
                                            bool noSeed, const std::string& runLogLevel) {
  return startTrackerUpload(path, overrides, nameOverrides, trackers, ignoreDupesFor, answers, groups, debug, noSeed,
                            runLogLevel, std::nullopt);
}

Result<std::string> App::startTrackerUpload(const std::string& path, const api::ExternalIDOverrides& overrides,
                                            const api::ReleaseNameOverrides& nameOverrides,
                                            const std::vector<std::string>& trackers,
                                            const std::vector<std::string>& ignoreDupesFor,
                                            const std::map<std::string, std::map<std::string, std::string>>& answers,
                                            const std::vector<api::DescriptionBuilderGroup>& groups, bool debug,
                                            bool noSeed, const std::string& runLogLevel,
                                            const std::optional<api::UploadOptions>& replaceOptions) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, requireRuntime());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  std::vector<std::string> normalized = normalizeTrackerList(trackers);
  if (normalized.empty()) return Unexpected(errors::New("at least one tracker must be selected"));
  POMEX_ASSIGN_OR_RETURN(runOptions run, buildRunOptions(debug, noSeed, runLogLevel));
  Context eventCtx = runtimeContext();
  bool eventsReady = started_.load();
  POMEX_ASSIGN_OR_RETURN(RunCore rc, buildRunCoreFromSnapshot(run, snap));

  std::vector<std::string> ignore = normalizeTrackerList(ignoreDupesFor);
  api::Request seed;
  seed.Mode = std::string(api::kModeGUI);
  seed.Paths = {sourcePath};
  seed.DescriptionGroups = requestGroups(groups);
  seed.Trackers = normalized;
  seed.IgnoreDupesFor = ignore;
  seed.ExternalIDOverrides = overrides;
  seed.ReleaseNameOverrides = nameOverrides;
  if (Status seeded = guishared::SeedRunCorePreparedMeta(eventCtx, snap.core.get(), rc.core.get(), seed); !seeded) {
    if (rc.core) (void)rc.core->Close();
    if (rc.logger) (void)rc.logger->Close();
    return Unexpected(wrapGUIError(seeded.error()));
  }

  auto job = std::make_shared<trackerUploadJob>();
  job->id = randomJobID();
  job->sourcePath = sourcePath;
  job->uploadOptions = replaceOptions ? *replaceOptions : buildRunUploadOptions(snap.cfg, run);
  job->run = run;
  job->core = rc.core;
  job->logger = rc.logger;
  job->overrides = overrides;
  job->nameOverrides = nameOverrides;
  job->questionnaireAnswers = answers;
  job->descriptionGroups = api::CloneDescriptionBuilderGroups(groups);
  job->trackers = normalized;
  job->ignoreDupesFor = ignore;
  job->status = std::string(kQueued);
  job->startedAt = jobNow();
  job->eventsReady = eventsReady;
  for (const std::string& t : normalized) {
    TrackerUploadTrackerState row;
    row.Tracker = t;
    row.Status = std::string(kQueued);
    row.Message = std::string(kQueued);
    job->states[t] = std::move(row);
  }
  auto [jobCtx, cancel] = WithCancel(eventCtx);
  job->cancel = cancel;

  {
    std::lock_guard lock(uploadMu_);
    uploadWG_.Add(1);
    uploads_[job->id] = job;
  }
  // The queued event goes out before the task can send its first one.
  emitTrackerUploadSnapshot(eventCtx, job);
  jobTasks_.Go([this, jobCtx = jobCtx, cancel = cancel, eventCtx, job] {
    runTrackerUploadJob(jobCtx, eventCtx, job);
    cancel();
    uploadWG_.Done();
  });
  return job->id;
}

void App::runTrackerUploadJob(const Context& jobCtx, const Context& eventCtx,
                              const std::shared_ptr<trackerUploadJob>& job) {
  // Sends the progress event the throttle held back once its window has passed.
  std::jthread flusher([this, eventCtx, job](std::stop_token stop) {
    std::unique_lock lock(job->mu);
    while (!stop.stop_requested()) {
      if (!job->emitPending || job->isTerminalLocked()) {
        job->flushCv.wait(lock, stop, [&] { return job->emitPending && !job->isTerminalLocked(); });
        continue;
      }
      auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(jobNow().Sub(job->lastEmit));
      if (waited < kUploadEventInterval) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(kUploadEventInterval) - waited;
        job->flushCv.wait_for(lock, stop, std::min<std::chrono::nanoseconds>(left, kUploadEventInterval),
                              [] { return false; });
        continue;
      }
      job->emitPending = false;
      job->lastEmit = jobNow();
      lock.unlock();
      emitTrackerUploadSnapshot(eventCtx, job);
      lock.lock();
    }
  });
  try {
    runTrackerUploadJobLoop(jobCtx, eventCtx, job);
  } catch (const std::exception& e) {
    failTrackerUploadJob(eventCtx, job, trackerUploadPanicMessage("upload worker panicked", e.what()));
  } catch (...) {
    failTrackerUploadJob(eventCtx, job, trackerUploadPanicMessage("upload worker panicked", ""));
  }
}

void App::runTrackerUploadJobLoop(const Context& jobCtx, const Context& eventCtx,
                                  const std::shared_ptr<trackerUploadJob>& job) {
  std::vector<std::string> trackers;
  {
    std::lock_guard lock(job->mu);
    job->status = std::string(kRunning);
    trackers = job->trackers;
  }
  emitTrackerUploadSnapshot(eventCtx, job);

  std::weak_ptr<trackerUploadJob> weakJob = job;
  Context progressCtx =
      api::WithUploadProgressReporter(jobCtx, [this, eventCtx, weakJob](const api::UploadProgressUpdate& u) {
        if (auto j = weakJob.lock()) applyTrackerUploadProgress(eventCtx, j, u);
      });

  for (const std::string& tracker : trackers) {
    if (jobCtx.Done()) break;
    {
      std::lock_guard lock(job->mu);
      TrackerUploadTrackerState& row = job->states[tracker];
      row.Tracker = tracker;
      row.Status = std::string(kRunning);
      row.Message = "uploading";
      row.StartedAt = timeText(jobNow());
    }
    emitTrackerUploadSnapshot(eventCtx, job);

    auto [count, err] = runSingleTrackerUpload(progressCtx, job, tracker);
    bool stop = false;
    {
      std::lock_guard lock(job->mu);
      TrackerUploadTrackerState& row = job->states[tracker];
      if (count > 0) {
        row.UploadedCount += count;
        job->uploadedCount += count;
      }
      if (err && jobCtx.Done()) {
        stop = true;  // the tracker stays running until the finish step marks it
      } else if (err) {
        std::string text = logging::SanitizeMessage(err.Message());
        row.Status = std::string(kFailed);
        row.Message = text;
        row.FinishedAt = timeText(jobNow());
        job->failedTrackers.push_back(tracker);
        job->errorMessage = text;
      } else {
        row.Status = std::string(kSuccess);
        row.Message = "uploaded";
        row.FinishedAt = timeText(jobNow());
      }
    }
    if (stop) break;
    emitTrackerUploadSnapshot(eventCtx, job);
  }

  {
    std::lock_guard lock(job->mu);
    job->finishedAt = jobNow();
    if (jobCtx.Done()) {
      job->status = std::string(kCanceled);
      job->errorMessage = "upload canceled";
      std::string finished = timeText(job->finishedAt);
      for (auto& [_, row] : job->states) {
        if (row.Status != kQueued && row.Status != kRunning) continue;
        row.Status = std::string(kCanceled);
        row.Message = "canceled";
        row.FinishedAt = finished;
      }
    } else if (!job->failedTrackers.empty()) {
      job->status = std::string(kCompletedWithErrors);
    } else {
      job->status = std::string(kCompleted);
      job->errorMessage.clear();
    }
    job->cancel.reset();
  }
  if (Status closed = job->closeResources(); !closed) {
    failTrackerUploadJob(eventCtx, job, logging::SanitizeMessage(closed.error().Message()));
    return;
  }
  emitTrackerUploadSnapshot(eventCtx, job);
}

std::pair<int64_t, Error> App::runSingleTrackerUpload(const Context& ctx, const std::shared_ptr<trackerUploadJob>& job,
                                                      const std::string& tracker) {
  if (!job) return {0, errAppNotInitialized()};
  std::shared_ptr<api::Core> core;
  api::Request req;
  {
    std::lock_guard lock(job->mu);
    core = job->core;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {job->sourcePath};
    req.Trackers = {tracker};
    req.DescriptionGroups = requestGroups(job->descriptionGroups);
    req.IgnoreDupesFor = job->ignoreDupesFor;
    req.Options = job->uploadOptions;
    req.ExternalIDOverrides = job->overrides;
    req.ReleaseNameOverrides = job->nameOverrides;
    req.TrackerQuestionnaireAnswers = job->questionnaireAnswers;
  }
  if (!core) return {0, errAppNotInitialized()};
  // A failed run still counts the uploads it made before failing.
  Result<api::Result> out = core->RunUploadPrepared(ctx, std::move(req));
  if (!out) return {api::countOf(out.error()), wrapGUIError(out.error())};
  return {out->UploadedCount, Error()};
}

void App::applyTrackerUploadProgress(const Context& eventCtx, const std::shared_ptr<trackerUploadJob>& job,
                                     const api::UploadProgressUpdate& update) {
  bool send = false;
  {
    std::lock_guard lock(job->mu);
    std::string tracker(strings::TrimSpace(update.Tracker));
    if (tracker.empty() && job->trackers.size() == 1) tracker = job->trackers.front();
    if (!tracker.empty()) tracker = job->jobTrackerLocked(tracker);
    job->currentTask = std::string(strings::TrimSpace(update.Task));
    job->currentTaskStatus = std::string(strings::TrimSpace(update.Status));
    job->currentMessage = std::string(strings::TrimSpace(update.Message));
    job->currentCompleted = update.CompletedPieces;
    job->currentTotal = update.TotalPieces;
    job->currentPercent = update.Percent;
    job->currentHashRateMiB = update.HashRateMiB;
    if (!tracker.empty()) {
      TrackerUploadTrackerState& row = job->states[tracker];
      row.Tracker = tracker;
      row.Task = job->currentTask;
      row.TaskStatus = job->currentTaskStatus;
      row.CompletedPieces = update.CompletedPieces;
      row.TotalPieces = update.TotalPieces;
      row.Percent = update.Percent;
      row.HashRateMiB = update.HashRateMiB;
      if (!job->currentMessage.empty()) row.Message = job->currentMessage;
      if (row.Status == kQueued && strings::EqualFold(job->currentTaskStatus, kRunning))
        row.Status = std::string(kRunning);
      if (row.StartedAt.empty() && row.Status == kRunning) row.StartedAt = timeText(jobNow());
    }
    // Hashing reports every piece: one event per window, the held-back one sent when it ends.
    Time now = jobNow();
    if (!job->lastEmit.IsZero() && now.Sub(job->lastEmit) < kUploadEventInterval) {
      job->emitPending = true;
    } else {
      job->lastEmit = now;
      job->emitPending = false;
      send = true;
    }
  }
  if (send) {
    emitTrackerUploadSnapshot(eventCtx, job);
  } else {
    job->flushCv.notify_all();
  }
}

void App::failTrackerUploadJob(const Context& eventCtx, const std::shared_ptr<trackerUploadJob>& job,
                               const std::string& message) {
  {
    std::lock_guard lock(job->mu);
    if (job->finishedAt.IsZero()) job->finishedAt = jobNow();
    job->status = std::string(kFailed);
    std::string_view trimmed = strings::TrimSpace(message);
    job->errorMessage = trimmed.empty() ? std::string("upload failed") : std::string(trimmed);
    std::string finished = timeText(job->finishedAt);
    for (auto& [_, row] : job->states) {
      if (row.Status != kQueued && row.Status != kRunning) continue;
      row.Status = std::string(kFailed);
      row.Message = job->errorMessage;
      row.FinishedAt = finished;
    }
    job->cancel.reset();
  }
  if (Status closed = job->closeResources(); !closed) {
    std::string text = logging::SanitizeMessage(closed.error().Message());
    std::lock_guard lock(job->mu);
    if (job->errorMessage.empty()) {
      job->errorMessage = text;
    } else if (job->errorMessage.find(text) == std::string::npos) {
      job->errorMessage += "; " + text;
    }
  }
  emitTrackerUploadSnapshot(eventCtx, job);
}

void App::emitTrackerUploadSnapshot(const Context& eventCtx, const std::shared_ptr<trackerUploadJob>& job) {
  if (!job) return;
  try {
    TrackerUploadSnapshot snap;
    {
      std::lock_guard lock(job->mu);
      if (!job->eventsReady) return;
      snap = job->snapshotLocked();
    }
    emit(eventCtx, std::string(kUploadJobEventPrefix) + snap.JobID, snap.ToJSON());
  } catch (...) {
    // A failed event must not end the job.
  }
}

std::shared_ptr<App::trackerUploadJob> App::getTrackerUploadJob(const std::string& id) const {
  std::lock_guard lock(uploadMu_);
  auto it = uploads_.find(id);
  return it == uploads_.end() ? nullptr : it->second;
}

Result<TrackerUploadSnapshot> App::GetTrackerUploadSnapshot(const std::string& jobID) {
  std::string id(strings::TrimSpace(jobID));
  if (id.empty()) return Unexpected(errors::New("job id is required"));
  std::shared_ptr<trackerUploadJob> job = getTrackerUploadJob(id);
  if (!job) return Unexpected(errors::New("upload job not found"));
  std::lock_guard lock(job->mu);
  return job->snapshotLocked();
}

Status App::CancelTrackerUpload(const std::string& jobID) {
  std::string id(strings::TrimSpace(jobID));
  if (id.empty()) return Unexpected(errors::New("job id is required"));
  std::shared_ptr<trackerUploadJob> job = getTrackerUploadJob(id);
  if (!job) return Unexpected(errors::New("upload job not found"));
  std::optional<CancelFunc> cancel;
  {
    std::lock_guard lock(job->mu);
    cancel = job->cancel;
  }
  if (cancel) (*cancel)();
  return OkStatus();
}

Result<std::string> App::RetryFailedTrackerUpload(const std::string& jobID) {
  std::string id(strings::TrimSpace(jobID));
  if (id.empty()) return Unexpected(errors::New("job id is required"));
  std::shared_ptr<trackerUploadJob> job = getTrackerUploadJob(id);
  if (!job) return Unexpected(errors::New("upload job not found"));
  std::string path;
  api::ExternalIDOverrides overrides;
  api::ReleaseNameOverrides names;
  std::map<std::string, std::map<std::string, std::string>> answers;
  std::vector<api::DescriptionBuilderGroup> groups;
  std::vector<std::string> trackers, ignore;
  runOptions run;
  api::UploadOptions options;
  {
    std::lock_guard lock(job->mu);
    if (job->failedTrackers.empty()) return Unexpected(errors::New("no failed trackers to retry"));
    path = job->sourcePath;
    overrides = job->overrides;
    names = job->nameOverrides;
    answers = job->questionnaireAnswers;
    groups = api::CloneDescriptionBuilderGroups(job->descriptionGroups);
    trackers = job->failedTrackers;
    ignore = job->ignoreDupesFor;
    run = job->run;
    options = job->uploadOptions;
  }
  return startTrackerUpload(path, overrides, names, trackers, ignore, answers, groups, run.Debug, run.NoSeed,
                            run.RunLogLevel, options);
}

void App::stopAllUploadJobs() {
  std::vector<std::shared_ptr<trackerUploadJob>> jobs;
  {
    std::lock_guard lock(uploadMu_);
    for (const auto& [_, job] : uploads_) jobs.push_back(job);
  }
  for (const auto& job : jobs) {
    std::optional<CancelFunc> cancel;
    {
      std::lock_guard lock(job->mu);
      cancel = job->cancel;
    }
    if (cancel) (*cancel)();
  }
  uploadWG_.Wait();
  for (const auto& job : jobs) (void)job->closeResources();
}

}  // namespace pomex::guiapp
