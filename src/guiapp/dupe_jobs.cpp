/*
 * Runs duplicate checks as background jobs with one status row per tracker. StartDupeCheck
 * validates the request, carries the previewed metadata over to a core of the job's own, queues
 * the rows and hands the job to dupes_, which calls runDupeCheckJob. Progress updates and the
 * final summary write to the same job, and snapshots of it go out as events or on request. Rows
 * are keyed by normalized tracker id, and the counters rely on noticing when a row first reaches a
 * final status.
 */
#include "guiapp/dupe_jobs_internal.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/run_cores_internal.h"
#include "trackers/catalog.h"

namespace pomex::guiapp {

// The result is written even before there is one, as an object of default values. An empty
// startedAt or finishedAt means that the moment has not come yet.
json::Value DupeCheckTrackerState::ToJSON() const {
  json::Value v = json::Value::object();
  v["tracker"] = Tracker;
  v["status"] = Status;
  v["message"] = Message;
  v["result"] = Result.ToJSON();
  v["startedAt"] = StartedAt;
  v["finishedAt"] = FinishedAt;
  return v;
}

// The keys are read by name outside this code, so their spelling is fixed, including the capital D
// in jobID.
json::Value DupeCheckSnapshot::ToJSON() const {
  json::Value v = json::Value::object();
  v["jobID"] = JobID;
  v["sourcePath"] = SourcePath;
  v["status"] = Status;
  v["trackers"] = json::ListToJSON(Trackers);
  v["completedCount"] = CompletedCount;
  v["totalCount"] = TotalCount;
  v["summary"] = Summary.ToJSON();
  v["error"] = Error;
  v["startedAt"] = StartedAt;
  v["finishedAt"] = FinishedAt;
  return v;
}

}  // namespace pomex::guiapp

namespace pomex::guiapp::internal {

namespace {


// The time fields stay empty on purpose: later steps fill them only while they are empty, so the
// first time written is kept.
DupeCheckTrackerState queuedDupeRow(const std::string& tracker) {
  return DupeCheckTrackerState{tracker, std::string(kJobQueued), std::string(kJobQueued), {}, "", ""};
}

// Why a finished check holds no result for a tracker.
std::string notCheckedReason(const std::string& tracker) {
  if (!trackers::IsKnownTracker(tracker)) return Sprintf("%s is not a tracker pomex knows", tracker);
  return "the check gave no result for this tracker";
}

}  // namespace

// Says whether a row is finished, ignoring case and outer spaces because the text can come from
// the core. The counting depends on it: a row is counted when its status changes from unfinished
// to finished.
bool isDupeTerminalStatus(std::string_view status) {
  std::string s = strings::ToUpper(strings::TrimSpace(status));
  return s == "FAILED" || s == "SKIPPED" || s == "CANCELED" || s == "COMPLETED";
}

// An explicit status wins, then the skipped flag, then an error. A result that is skipped and also
// has an error is therefore "skipped", and one with none of these is "completed".
std::string resultStatus(const api::DupeCheckResult& result) {
  if (!strings::TrimSpace(result.Status).empty()) return result.Status;
  if (result.Skipped) return "skipped";
  if (!strings::TrimSpace(result.Error).empty()) return "failed";
  return "completed";
}

// Picks the most telling text first: the error, then the skip reason, then the count. With
// HasDupes set and three entries in Filtered it gives "3 dupes found".
std::string resultMessage(const api::DupeCheckResult& result) {
  if (std::string_view e = strings::TrimSpace(result.Error); !e.empty()) return std::string(e);
  if (std::string_view r = strings::TrimSpace(result.SkipReason); !r.empty()) return std::string(r);
  if (!result.HasDupes) return "no dupes found";
  return Sprintf("%d dupes found", static_cast<int64_t>(result.Filtered.size()));
}

// One result can stand for several trackers, joined by commas. Blank parts and repeats are dropped
// and the first order is kept, so "A,B,,A" gives A and B for ids already in normal form.
std::vector<std::string> dupeResultTrackerNames(const api::DupeCheckResult& result) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (std::string_view part : strings::Split(result.Tracker, ",")) {
    std::string id = NormalizeTrackerID(part);
    if (id.empty() || !seen.insert(id).second) continue;
    out.push_back(std::move(id));
  }
  return out;
}

// Keeps one result per tracker: a later one replaces the earlier in place, so the order stays. A
// result without a tracker name is ignored, as it could never be matched again.
void upsertDupeSummaryResult(api::DupeCheckSummary& summary, const api::DupeCheckResult& result) {
  std::string key = NormalizeTrackerID(result.Tracker);
  if (key.empty()) return;
  for (api::DupeCheckResult& existing : summary.Results) {
    if (NormalizeTrackerID(existing.Tracker) == key) {
      existing = result;
      return;
    }
  }
  summary.Results.push_back(result);
}

// Adds the per-tracker state of a check to the common job. Methods ending in Locked take no lock
// themselves; once the job runs, the caller must hold mu.
struct dupeCheckJob : RunJob {
  using RunJob::RunJob;
  // Sets the order in which rows are shown. Trackers first met during the check are added at the
  // end.
  std::vector<std::string> trackers;
  // Keyed by normalized id. The map sorts by key, so it can't give the order of selection by
  // itself.
  std::map<std::string, DupeCheckTrackerState> states;
  int64_t completedCount = 0;
  // Starts as the number of distinct rows and only grows, when a new tracker turns up or the core
  // reports a larger total.
  int64_t totalCount = 0;
  api::DupeCheckSummary summary;

  // Builds the request anew from the job's fields, so the preview lookup and the later check
  // describe the same release with the same options.
  api::Request requestLocked() const {
    api::Request req;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {sourcePath};
    req.Trackers = trackers;
    req.Options = uploadOptions;
    req.ExternalIDOverrides = overrides;
    req.ReleaseNameOverrides = nameOverrides;
    return req;
  }

  // Copies the state in display order. Trackers that normalize to the same id give one row, and a
  // tracker without a state is shown as queued.
  DupeCheckSnapshot snapshotLocked() const {
    DupeCheckSnapshot s;
    s.JobID = id;
    s.SourcePath = sourcePath;
    s.Status = status;
    std::set<std::string> listed;
    for (const std::string& t : trackers) {
      std::string key = NormalizeTrackerID(t);
      if (key.empty() || !listed.insert(key).second) continue;
      auto it = states.find(key);
      s.Trackers.push_back(it != states.end() ? it->second : queuedDupeRow(key));
    }
    // Rows not named in trackers go last, so no state is lost from the snapshot.
    for (const auto& [key, row] : states)
      if (!listed.contains(key)) s.Trackers.push_back(row);
    s.CompletedCount = completedCount;
    s.TotalCount = totalCount;
    s.Summary = summary;
    s.Error = errorMessage;
    s.StartedAt = jobTimeText(startedAt);
    s.FinishedAt = jobTimeText(finishedAt);
    return s;
  }

  bool isTerminalLocked() const override {
    return status == kJobCompleted || status == kJobCompletedWithErrors || status == kJobFailed ||
           status == kJobCanceled;
  }
  json::Value snapshotJSONLocked() const override { return snapshotLocked().ToJSON(); }
};

// Every event goes out, and finished jobs stay until the program ends.
namespace {
JobKind dupeJobKind(AppRuntime& rt) {
  JobKind kind = jobKind(rt, kDupeJobEventPrefix);
  kind.blankID = errors::New("job id is required");
  kind.notFound = errors::New("dupe job not found");
  return kind;
}
}  // namespace

DupeJobController::DupeJobController(AppRuntime& rt) : AppController(rt), dupes_(dupeJobKind(rt)) {}

// The function given to dupes_.start holds a plain pointer to this controller, so jobs are stopped
// before it goes away.
DupeJobController::~DupeJobController() { stopAllDupeJobs(); }

// Cheap checks come first, so a bad path or an empty tracker list is refused before a core is
// built. The rest happens before start, which lets the caller learn of a missing preview at once
// instead of from a failed job.
Result<std::string> DupeJobController::StartDupeCheck(const std::string& path,
                                                      const api::ExternalIDOverrides& overrides,
                                                      const api::ReleaseNameOverrides& nameOverrides,
                                                      const std::vector<std::string>& trackers) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  std::vector<std::string> normalized = normalizeTrackerList(trackers);
  if (normalized.empty()) return Unexpected(errors::New("at least one tracker must be selected"));

  std::shared_ptr<dupeCheckJob> job = dupes_.newJob();
  job->sourcePath = sourcePath;
  job->uploadOptions = buildBaseUploadOptions(snap.cfg);
  job->overrides = overrides;
  job->nameOverrides = nameOverrides;
  job->trackers = normalized;
  api::Request req = job->requestLocked();
  Context eventCtx = rt_.runtimeContext();

  // A core that can export must already hold a preview for this request; an absent one is an
  // error. A core without that ability skips the requirement and the import below.
  auto* exporter = dynamic_cast<PreparedMetaExporter*>(snap.core.get());
  std::optional<api::PreparedMetadata> cached;
  if (exporter) {
    Result<std::pair<api::PreparedMetadata, bool>> exported = exporter->ExportGUICachedPreparedMeta(eventCtx, req);
    if (!exported) return Unexpected(Errorf("dupe check metadata preview cache: %w", exported.error()));
    if (!exported->second) return Unexpected(errors::New("dupe check requires metadata preview"));
    cached = std::move(exported->first);
  }

  // The job gets its own core, which doesn't have the preview yet. Until the job takes over core
  // and logger, each failing path has to close them itself.
  POMEX_ASSIGN_OR_RETURN(RunCore run, rt_.buildRunCore(snap));
  if (cached) {
    auto* importer = dynamic_cast<PreparedMetaImporter*>(run.core.get());
    if (!importer) {
      (void)closeRunResources(run.core, run.logger);
      return Unexpected(errors::New("dupe check metadata preview cache: run core cannot import prepared metadata"));
    }
    if (Status imported = importer->ImportPreparedMetadataForGUI(eventCtx, req, *cached); !imported) {
      (void)closeRunResources(run.core, run.logger);
      return Unexpected(Errorf("dupe check metadata preview cache: %w", imported.error()));
    }
  }

  for (const std::string& t : normalized) {
    std::string key = NormalizeTrackerID(t);
    // Different spellings of one tracker share a key, so they get one row and count once in
    // totalCount.
    if (!job->states.contains(key)) job->states[key] = queuedDupeRow(key);
  }
  job->totalCount = static_cast<int64_t>(job->states.size());
  job->status = std::string(kJobQueued);
  job->startedAt = job->now();
  job->summary.SourcePath = sourcePath;
  // From here the job owns the core and logger, and runDupeCheckJob closes them when it ends.
  job->core = run.core;
  job->logger = run.logger;
  // The captured shared pointer keeps the job alive while it runs.
  return dupes_.start(job, eventCtx, [this, job](const Context& jobCtx, const Context& eventCtx) {
    runDupeCheckJob(jobCtx, eventCtx, job);
  });
}

// Works in three steps: mark the job as running, run the check without the lock, then settle each
// row and the job's status under the lock. A snapshot goes out after the first and the last step.
void DupeJobController::runDupeCheckJob(const Context& jobCtx, const Context& eventCtx,
                                        const std::shared_ptr<dupeCheckJob>& job) {
  // Closes the resources on each way out, including the early return. It is declared first and so
  // runs last, after the local copy of the core is released.
  struct Cleanup {
    dupeCheckJob* job;
    ~Cleanup() { (void)job->closeResources(); }
  } cleanup{job.get()};
  std::shared_ptr<api::Core> core;
  api::Request req;
  {
    std::lock_guard lock(job->mu);
    core = job->core;
    if (!core) return;
    job->status = std::string(kJobRunning);
    req = job->requestLocked();
  }
  job->emitSnapshot(eventCtx);

  // A weak pointer, so a reporter the core holds on to doesn't keep the job alive. An update that
  // comes after the job is gone is dropped.
  std::weak_ptr<dupeCheckJob> weakJob = job;
  Context ctx = api::WithDupeProgressReporter(jobCtx, [eventCtx, weakJob](const api::DupeProgressUpdate& u) {
    if (auto j = weakJob.lock()) applyDupeProgress(eventCtx, *j, u);
  });
  // The lock isn't held here: the check can take long, and its progress updates change this same
  // job.
  Result<api::DupeCheckSummary> summary = core->CheckDupes(ctx, std::move(req));

  {
    std::lock_guard lock(job->mu);
    job->finishedAt = job->now();
    job->cancel.reset();
    std::string finished = jobTimeText(job->finishedAt);
    // Both conditions are needed. A check that still returned a summary after a cancel keeps its
    // results, and an error without a cancel is a failure. Finished rows stay as they are, and
    // completedCount stays put: a job with 2 of 5 rows done is canceled at 2 of 5.
    if (!summary && jobCtx.Done()) {
      job->status = std::string(kJobCanceled);
      job->errorMessage = "dupe check canceled";
      for (auto& [_, row] : job->states) {
        if (isDupeTerminalStatus(row.Status)) continue;
        row.Status = std::string(kJobCanceled);
        row.Message = "canceled";
        row.FinishedAt = finished;
      }
    } else if (!summary) {
      job->status = std::string(kJobFailed);
      job->errorMessage = shownWords(summary.error());
      // No row waits on a check that ended: each says it was not searched, and why.
      for (auto& [_, row] : job->states) {
        if (isDupeTerminalStatus(row.Status)) continue;
        row.Status = std::string(kJobFailed);
        row.Message = "not checked: " + job->errorMessage;
        row.FinishedAt = finished;
        ++job->completedCount;
      }
    } else {
      // The final summary replaces the one gathered from progress updates.
      job->summary = *summary;
      for (const api::DupeCheckResult& result : summary->Results) {
        for (const std::string& id : dupeResultTrackerNames(result)) {
          auto [it, added] = job->states.try_emplace(id);
          DupeCheckTrackerState& row = it->second;
          if (added) {
            row.Tracker = id;
            job->trackers.push_back(id);
            ++job->totalCount;
          }
          // Must come before the status is overwritten. A row that progress already finished was
          // counted then, and counting it again would push the total past the number of rows.
          if (!isDupeTerminalStatus(row.Status)) ++job->completedCount;
          row.Status = resultStatus(result);
          row.Message = resultMessage(result);
          row.Result = result;
          // The result may name several trackers, so each row's copy is narrowed to its own id.
          row.Result.Tracker = id;
          // A tracker that never reported running has no start time and takes the job's.
          if (row.StartedAt.empty()) row.StartedAt = jobTimeText(job->startedAt);
          row.FinishedAt = finished;
        }
      }
      // A tracker the check gave no result for (one it does not know, say) is not left searching.
      for (auto& [key, row] : job->states) {
        if (isDupeTerminalStatus(row.Status)) continue;
        row.Status = "skipped";
        row.Message = notCheckedReason(key);
        row.Result = api::DupeCheckResult{};
        row.Result.Tracker = key;
        row.Result.Status = "skipped";
        row.Result.Skipped = true;
        row.Result.SkipReason = row.Message;
        row.FinishedAt = finished;
        // Adds the skip to the summary too, so summary and rows name the same trackers.
        upsertDupeSummaryResult(job->summary, row.Result);
        ++job->completedCount;
      }
      bool failed = false;
      // One failed row is enough for completed with errors. Skipped rows don't count as failures.
      for (const auto& [_, row] : job->states) failed |= strings::EqualFold(row.Status, "failed");
      if (failed) {
        job->status = std::string(kJobCompletedWithErrors);
        if (strings::TrimSpace(job->errorMessage).empty()) job->errorMessage = "one or more tracker dupe checks failed";
      } else {
        job->status = std::string(kJobCompleted);
        job->errorMessage.clear();
      }
    }
  }
  job->emitSnapshot(eventCtx);
}

// Merges one update into the tracker's row. Blank fields leave the old value in place, so an
// update may carry just a status or just a message. An update without a usable tracker id is
// dropped.
void DupeJobController::applyDupeProgress(const Context& eventCtx, dupeCheckJob& job,
                                          const api::DupeProgressUpdate& update) {
  std::string id = NormalizeTrackerID(update.Tracker);
  if (id.empty()) return;
  job.applyProgress(eventCtx, [&] {
    auto [it, added] = job.states.try_emplace(id);
    DupeCheckTrackerState& row = it->second;
    if (added) {
      row.Tracker = id;
      job.trackers.push_back(id);
      // Counts a new tracker only if the update gives no total, as the total is taken over further
      // down. With 3 known, a new tracker and no total give 4, and one with a total of 4 also
      // gives 4, not 5.
      if (update.Total <= 0) ++job.totalCount;
    }
    // Kept from before the change, so a repeated final update isn't counted twice. A new row
    // starts with an empty status, which counts as unfinished.
    std::string previous = row.Status;
    if (std::string_view s = strings::TrimSpace(update.Status); !s.empty()) row.Status = std::string(s);
    if (std::string_view m = strings::TrimSpace(update.Message); !m.empty()) row.Message = std::string(m);
    if (row.Status == kJobRunning && row.StartedAt.empty()) row.StartedAt = jobTimeText(job.now());
    if (!update.Result.Tracker.empty()) {
      row.Result = update.Result;
      upsertDupeSummaryResult(job.summary, update.Result);
    }
    if (isDupeTerminalStatus(row.Status)) {
      if (row.FinishedAt.empty()) row.FinishedAt = jobTimeText(job.now());
      if (!isDupeTerminalStatus(previous)) ++job.completedCount;
    }
    // The total is only ever raised, so an update with a smaller number can't take rows away.
    if (update.Total > job.totalCount) job.totalCount = update.Total;
    return true;
  });
}

Result<DupeCheckSnapshot> DupeJobController::GetDupeCheckSnapshot(const std::string& jobID) {
  return dupes_.snapshot(jobID);
}

Status DupeJobController::CancelDupeCheck(const std::string& jobID) { return dupes_.cancel(jobID); }

void DupeJobController::stopAllDupeJobs() { dupes_.stopAll(); }

void DupeJobController::bindMethods(MethodTable& t) {
  // The strings are the names callers use, so renaming a C++ method must leave them as they are.
  t.add("StartDupeCheck", *this, &DupeJobController::StartDupeCheck);
  // An id the program does not have answers its error alone: no snapshot that reads as a job.
  t.add("GetDupeCheckSnapshot", *this, &DupeJobController::GetDupeCheckSnapshot);
  t.add("CancelDupeCheck", *this, &DupeJobController::CancelDupeCheck);
}

}  // namespace pomex::guiapp::internal
