/*
 * Captures DVD menus in background jobs, and lists or deletes the captured images directly on the
 * main core. A start takes the cached metadata preview from the main core, loads it into a run
 * core built for this job and hands the filled job record to the job table. The table's task then
 * runs the capture, while progress reports update the same record and send snapshots of it. The
 * record's mutex guards the fields shared between the task and its readers, and it is not held
 * during the capture itself. The task writes the final state, sends it, and closes the run core
 * last.
 */
#include "guiapp/dvdmenu_jobs_internal.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/media_internal.h"
#include "guiapp/run_cores_internal.h"
#include "redaction/redaction.h"

namespace pomex::guiapp::internal {

namespace {

// Given to the job table as its answer for an unknown id; the text reaches the caller as it
// stands.
const Error kErrDVDMenuJobNotFound = errors::New("DVD menu capture job not found");

// Preview export, import, capture, listing and deletion all build their request here, so equal
// inputs give equal requests. A blank path would still yield a list with one empty entry, which is
// why a start tests the path first.
api::Request newDVDMenuRequest(const std::string& path, const api::UploadOptions& options,
                               const api::ExternalIDOverrides& overrides,
                               const api::ReleaseNameOverrides& nameOverrides) {
  api::Request req;
  req.Mode = std::string(api::kModeGUI);
  req.Paths = {std::string(strings::TrimSpace(path))};
  req.Options = options;
  req.ExternalIDOverrides = overrides;
  req.ReleaseNameOverrides = nameOverrides;
  return req;
}

}  // namespace

// An exact match is enough because this controller sets a job's status from the kJob constants
// alone. Queued and running are the states that do not count as ended.
bool isDVDMenuJobTerminal(std::string_view status) {
  return status == kJobCompleted || status == kJobFailed || status == kJobCanceled;
}

// The state of one capture. The task writes it under mu, and the methods ending in Locked expect
// the caller to hold mu already. Status takes one of the fixed job states, whereas phase and
// message are free text that progress reports may replace.
struct dvdMenuCaptureJob : RunJob {
  using RunJob::RunJob;
  std::string phase, message;
  int64_t discovered = 0, visitedStates = 0, visitedButtons = 0, captured = 0, warnings = 0;
  api::DVDMenuCaptureResult result;

  bool isTerminalLocked() const override { return isDVDMenuJobTerminal(status); }
  json::Value snapshotJSONLocked() const override { return snapshotLocked().ToJSON(); }

  // Copies the fields in one go under the caller's lock, so a reader does not see a new status
  // beside old counters.
  DVDMenuCaptureSnapshot snapshotLocked() const {
    DVDMenuCaptureSnapshot s;
    s.JobID = id;
    s.SourcePath = sourcePath;
    s.Status = status;
    s.Phase = phase;
    s.Message = message;
    s.DiscoveredMenus = discovered;
    s.VisitedStates = visitedStates;
    s.VisitedButtons = visitedButtons;
    s.CapturedCount = captured;
    s.WarningCount = warnings;
    s.Result = result;
    s.Error = errorMessage;
    s.StartedAt = jobTimeText(startedAt);
    s.FinishedAt = jobTimeText(finishedAt);
    return s;
  }
};

// Progress events inside the window are dropped and every status event restarts it; the table
// keeps a bounded number of finished jobs, each for a day, and empties at shut-down.
namespace {
JobKind dvdMenuJobKind(AppRuntime& rt) {
  JobKind kind = jobKind(rt, kDVDMenuJobEventPrefix);
  // With the 150 ms interval, an event sent at 0 ms holds back a progress event at 100 ms. If a
  // status event goes out at 140 ms, the window starts again and a progress event at 200 ms is
  // held back too.
  kind.throttle.interval = kDVDMenuEventInterval;
  kind.throttle.statusEventsRestart = true;
  kind.finishedLimit = kDVDMenuFinishedJobLimit;
  kind.retention = kDVDMenuJobRetention;
  kind.dropAllOnStop = true;
  kind.notFound = kErrDVDMenuJobNotFound;
  return kind;
}
}  // namespace

DVDMenuJobController::DVDMenuJobController(AppRuntime& rt) : AppController(rt), dvdMenus_(dvdMenuJobKind(rt)) {}

// The tasks call back into this object through a captured this pointer, so they have to end before
// its members are destroyed.
DVDMenuJobController::~DVDMenuJobController() { stopAllDVDMenuJobs(); }

// Returns the id of the new job. Each check that can refuse the capture comes before the job
// record is made, so a refusal leaves no half-prepared job behind.
Result<std::string> DVDMenuJobController::StartDVDMenuCapture(const std::string& path,
                                                              const api::ExternalIDOverrides& overrides,
                                                              const api::ReleaseNameOverrides& nameOverrides) {
  // Settings and main core come from one snapshot, so the options, the preview and the run core
  // all rest on the same state.
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  api::UploadOptions options = buildBaseUploadOptions(snap.cfg);
  api::Request req = newDVDMenuRequest(sourcePath, options, overrides, nameOverrides);
  Context eventCtx = rt_.runtimeContext();

  auto* exporter = dynamic_cast<api::PreparedMetaExporter*>(snap.core.get());
  std::optional<api::PreparedMetadata> cached;
  // A core that offers no export lets the capture start without a preview. One that does offer it
  // must have a preview for this request, otherwise the start is refused.
  if (exporter) {
    Result<std::pair<api::PreparedMetadata, bool>> exported = exporter->ExportGUICachedPreparedMeta(eventCtx, req);
    if (!exported) return Unexpected(Errorf("DVD menu capture metadata preview cache: %w", exported.error()));
    if (!exported->second) return Unexpected(errors::New("DVD menu capture requires metadata preview"));
    cached = std::move(exported->first);
  }
  // From here on an open run core exists. Until the job record takes it over, each failing return
  // below has to close it.
  POMEX_ASSIGN_OR_RETURN(RunCore rc, rt_.buildRunCoreFromSnapshot(runOptions{}, snap));
  if (cached) {
    auto* importer = dynamic_cast<api::PreparedMetaImporter*>(rc.core.get());
    // Checked only when there is a preview to hand over; a run core without import support is
    // acceptable otherwise.
    if (!importer) {
      (void)closeRunResources(rc.core, rc.logger);
      return Unexpected(
          errors::New("DVD menu capture metadata preview cache: run core cannot import prepared metadata"));
    }
    if (Status imported = importer->ImportPreparedMetadataForGUI(eventCtx, req, *cached); !imported) {
      (void)closeRunResources(rc.core, rc.logger);
      return Unexpected(Errorf("DVD menu capture metadata preview cache: %w", imported.error()));
    }
  }

  // The record is filled completely before start(), because the task reads the core and the
  // request inputs from it.
  std::shared_ptr<dvdMenuCaptureJob> job = dvdMenus_.newJob();
  job->sourcePath = sourcePath;
  job->uploadOptions = options;
  job->overrides = overrides;
  job->nameOverrides = nameOverrides;
  job->core = rc.core;
  job->logger = rc.logger;
  job->status = std::string(kJobQueued);
  job->phase = std::string(kJobQueued);
  job->message = "DVD menu capture queued.";
  job->startedAt = job->now();
  // The lambda holds a shared pointer, which keeps the record alive for the whole run.
  // Cancellation arrives through jobCtx, while eventCtx carries the events, so the final snapshot
  // does not depend on the canceled context.
  return dvdMenus_.start(job, eventCtx, [this, job](const Context& jobCtx, const Context& eventCtx) {
    runDVDMenuCaptureJob(jobCtx, eventCtx, job);
  });
}

void DVDMenuJobController::runDVDMenuCaptureJob(const Context& jobCtx, const Context& eventCtx,
                                                const std::shared_ptr<dvdMenuCaptureJob>& job) {
  // Closes the run core on each way out, the early return included. Being declared first, it is
  // destroyed last, so the final snapshot is sent before the core is closed.
  struct Cleanup {
    dvdMenuCaptureJob* job;
    ~Cleanup() { (void)job->closeResources(); }
  } cleanup{job.get()};
  std::shared_ptr<api::Core> core;
  api::Request req;
  {
    std::lock_guard lock(job->mu);
    core = job->core;
    // Without a core there is nothing to run, and the job's status stays as it was.
    if (!core) return;
    job->status = std::string(kJobRunning);
    job->phase = "preflight";
    job->message = "Checking DVD menu capture support.";
    // Built under the lock from the stored inputs, then used after it is released, so the long
    // capture does not block snapshots or progress.
    req = newDVDMenuRequest(job->sourcePath, job->uploadOptions, job->overrides, job->nameOverrides);
  }
  job->emitSnapshot(eventCtx);

  // The reporter lives in a context that the core may hold on to. A weak pointer keeps it from
  // prolonging the job's life, and a report that comes after the record is gone does nothing.
  std::weak_ptr<dvdMenuCaptureJob> weakJob = job;
  Context ctx = api::WithDVDMenuProgressReporter(jobCtx, [eventCtx, weakJob](const api::DVDMenuProgressUpdate& u) {
    if (auto j = weakJob.lock()) applyDVDMenuCaptureProgress(eventCtx, *j, u);
  });
  // A placeholder, since the result must hold something before the try block; both a normal return
  // and the handlers replace it.
  Result<api::DVDMenuCaptureResult> out = Unexpected(errors::New("DVD menu capture failed"));
  // An exception becomes an ordinary failure here. If it left this function, the code below would
  // not run and the job would remain in the running state.
  try {
    out = core->CaptureDVDMenus(ctx, std::move(req));
  } catch (const std::exception& e) {
    out = Unexpected(errors::New(trackerUploadPanicMessage("DVD menu capture panicked", e.what())));
  } catch (...) {
    out = Unexpected(errors::New("DVD menu capture panicked"));
  }

  {
    std::lock_guard lock(job->mu);
    // The interface gives no partial result beside a failure: the counters stay as the last
    // progress report left them.
    if (out) {
      job->result = *out;
      job->discovered = out->DiscoveredMenus;
      job->visitedStates = out->VisitedStates;
      job->visitedButtons = out->VisitedButtons;
      // The final numbers come from the result and replace those last reported: three images and
      // one warning give 3 and 1, whatever progress said before.
      job->captured = static_cast<int64_t>(out->Images.size());
      job->warnings = static_cast<int64_t>(out->Warnings.size());
    }
    // End time and final status are set under one lock, so no snapshot shows an ended job without
    // its end time.
    job->finishedAt = job->now();
    job->cancel.reset();
    // Success is tested before cancellation: if the capture returns its result just as a cancel
    // arrives, the job is completed and keeps its images. The context decides only between
    // canceled and failed.
    if (out) {
      job->status = std::string(kJobCompleted);
      job->phase = "complete";
      job->message = "DVD menu capture finished.";
      job->errorMessage.clear();
    } else if (jobCtx.Done()) {
      job->status = std::string(kJobCanceled);
      job->phase = std::string(kJobCanceled);
      job->message = "DVD menu capture canceled.";
      job->errorMessage = "DVD menu capture canceled";
    } else {
      job->status = std::string(kJobFailed);
      job->phase = std::string(kJobFailed);
      job->message = "DVD menu capture failed.";
      // The core's error text goes to the front end with the snapshot, so it is redacted first.
      job->errorMessage = redaction::RedactValue(out.error().Message());
    }
  }
  // The table makes room and starts the job's retention once this final event is out.
  job->emitSnapshot(eventCtx);
}

void DVDMenuJobController::applyDVDMenuCaptureProgress(const Context& eventCtx, dvdMenuCaptureJob& job,
                                                       const api::DVDMenuProgressUpdate& update) {
  // A blank phase or message keeps the previous text. The counters are overwritten even by 0, so a
  // report has to carry running totals and not increments: 2 followed by 5 leaves 5, not 7.
  job.applyProgress(eventCtx, [&] {
    if (std::string_view p = strings::TrimSpace(update.Phase); !p.empty()) job.phase = std::string(p);
    if (std::string_view m = strings::TrimSpace(update.Message); !m.empty()) job.message = std::string(m);
    job.discovered = update.DiscoveredMenus;
    job.visitedStates = update.VisitedStates;
    job.visitedButtons = update.VisitedButtons;
    job.captured = update.CapturedCount;
    job.warnings = update.WarningCount;
    return true;
  });
}

Result<DVDMenuCaptureSnapshot> DVDMenuJobController::GetDVDMenuCaptureSnapshot(const std::string& jobID) {
  return dvdMenus_.snapshot(jobID);
}

Status DVDMenuJobController::CancelDVDMenuCapture(const std::string& jobID) { return dvdMenus_.cancel(jobID); }

// Works on the main core within the release time limit, with no job and no run core involved.
Result<std::vector<api::ScreenshotImage>> DVDMenuJobController::ListDVDMenuScreenshots(
    const std::string& path, const api::ExternalIDOverrides& overrides,
    const api::ReleaseNameOverrides& nameOverrides) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    return media::wrapGUIResult(snap.core->ListDVDMenuScreenshots(
        ctx, newDVDMenuRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides)));
  });
}

// Builds the same request as the listing, so both address the same release; imagePath picks the
// one image to remove.
Status DVDMenuJobController::DeleteDVDMenuScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                                                     const api::ReleaseNameOverrides& nameOverrides,
                                                     const std::string& imagePath) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  return media::withReleaseTimeout(rt_, [&](const Context& ctx) {
    return media::wrapGUIStatus(snap.core->DeleteDVDMenuScreenshot(
        ctx, newDVDMenuRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides), imagePath));
  });
}

void DVDMenuJobController::stopAllDVDMenuJobs() { dvdMenus_.stopAll(); }

// The strings are the names by which the front end calls these methods, so renaming one breaks its
// callers even though the code still compiles.
void DVDMenuJobController::bindMethods(MethodTable& t) {
  t.add("StartDVDMenuCapture", *this, &DVDMenuJobController::StartDVDMenuCapture);
  t.add("GetDVDMenuCaptureSnapshot", *this, &DVDMenuJobController::GetDVDMenuCaptureSnapshot);
  t.add("CancelDVDMenuCapture", *this, &DVDMenuJobController::CancelDVDMenuCapture);
  t.add("ListDVDMenuScreenshots", *this, &DVDMenuJobController::ListDVDMenuScreenshots);
  t.add("DeleteDVDMenuScreenshot", *this, &DVDMenuJobController::DeleteDVDMenuScreenshot);
}

}  // namespace pomex::guiapp::internal
