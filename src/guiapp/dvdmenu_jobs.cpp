#include "guiapp/dvdmenu_jobs.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "guiapp/app.h"
#include "guiapp/internal.h"
#include "guiapp/media_internal.h"
#include "guiapp/run_cores.h"
#include "guiapp/upload_jobs.h"
#include "redaction/redaction.h"

namespace pomex::guiapp {

namespace {

constexpr std::string_view kQueued = "queued";
constexpr std::string_view kRunning = "running";
constexpr std::string_view kCompleted = "completed";
constexpr std::string_view kFailed = "failed";
constexpr std::string_view kCanceled = "canceled";

const Error kErrJobNotFound = errors::New("DVD menu capture job not found");

std::string formatDVDMenuTime(const Time& t) { return t.IsZero() ? std::string() : t.UTC().FormatRFC3339(); }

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

bool isDVDMenuJobTerminal(std::string_view status) {
  return status == kCompleted || status == kFailed || status == kCanceled;
}

struct App::dvdMenuCaptureJob {
  std::mutex mu;
  Once cleanupOnce;
  std::string id;
  std::string sourcePath;
  api::UploadOptions uploadOptions;
  std::shared_ptr<api::Core> core;
  std::shared_ptr<logging::Logger> logger;
  api::ExternalIDOverrides overrides;
  api::ReleaseNameOverrides nameOverrides;
  std::string status, phase, message;
  int64_t discovered = 0, visitedStates = 0, visitedButtons = 0, captured = 0, warnings = 0;
  api::DVDMenuCaptureResult result;
  std::string errorMessage;
  Time startedAt, finishedAt;
  Time lastEmit;
  std::optional<CancelFunc> cancel;
  // When a finished job leaves the table; zero until its clean-up is scheduled.
  Time retainUntil;
  bool eventsReady = false;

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
    s.StartedAt = formatDVDMenuTime(startedAt);
    s.FinishedAt = formatDVDMenuTime(finishedAt);
    return s;
  }

  void closeResources() {
    cleanupOnce.Do([this] {
      std::shared_ptr<api::Core> c;
      std::shared_ptr<logging::Logger> l;
      {
        std::lock_guard lock(mu);
        c = std::exchange(core, nullptr);
        l = std::exchange(logger, nullptr);
      }
      (void)closeRunResources(c, l);
    });
  }
};

Result<std::string> App::StartDVDMenuCapture(const std::string& path, const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, requireRuntime());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  api::UploadOptions options = buildBaseUploadOptions(snap.cfg);
  api::Request req = newDVDMenuRequest(sourcePath, options, overrides, nameOverrides);
  Context eventCtx = runtimeContext();
  bool eventsReady = started_.load();

  auto* exporter = dynamic_cast<api::PreparedMetaExporter*>(snap.core.get());
  std::optional<api::PreparedMetadata> cached;
  if (exporter) {
    Result<std::pair<api::PreparedMetadata, bool>> exported = exporter->ExportGUICachedPreparedMeta(eventCtx, req);
    if (!exported) return Unexpected(Errorf("DVD menu capture metadata preview cache: %w", exported.error()));
    if (!exported->second) return Unexpected(errors::New("DVD menu capture requires metadata preview"));
    cached = std::move(exported->first);
  }
  POMEX_ASSIGN_OR_RETURN(RunCore rc, buildRunCoreFromSnapshot(runOptions{}, snap));
  if (cached) {
    auto* importer = dynamic_cast<api::PreparedMetaImporter*>(rc.core.get());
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

  auto job = std::make_shared<dvdMenuCaptureJob>();
  job->id = randomJobID();
  job->sourcePath = sourcePath;
  job->uploadOptions = options;
  job->overrides = overrides;
  job->nameOverrides = nameOverrides;
  job->core = rc.core;
  job->logger = rc.logger;
  job->status = std::string(kQueued);
  job->phase = std::string(kQueued);
  job->message = "DVD menu capture queued.";
  job->startedAt = jobNow();
  job->eventsReady = eventsReady;
  auto [jobCtx, cancel] = WithCancel(eventCtx);
  job->cancel = cancel;

  {
    std::lock_guard lock(dvdMenuMu_);
    dvdMenus_[job->id] = job;
    pruneCompletedDVDMenuJobsLocked(kDVDMenuFinishedJobLimit);
    dvdMenuWG_.Add(1);
  }
  emitDVDMenuCaptureSnapshot(eventCtx, job, true);
  jobTasks_.Go([this, jobCtx = jobCtx, cancel = cancel, eventCtx, job] {
    runDVDMenuCaptureJob(jobCtx, eventCtx, job);
    cancel();
    dvdMenuWG_.Done();
  });
  return job->id;
}

void App::runDVDMenuCaptureJob(const Context& jobCtx, const Context& eventCtx,
                               const std::shared_ptr<dvdMenuCaptureJob>& job) {
  struct Cleanup {
    dvdMenuCaptureJob* job;
    ~Cleanup() { job->closeResources(); }
  } cleanup{job.get()};
  std::shared_ptr<api::Core> core;
  api::Request req;
  {
    std::lock_guard lock(job->mu);
    core = job->core;
    if (!core) return;
    job->status = std::string(kRunning);
    job->phase = "preflight";
    job->message = "Checking DVD menu capture support.";
    req = newDVDMenuRequest(job->sourcePath, job->uploadOptions, job->overrides, job->nameOverrides);
  }
  emitDVDMenuCaptureSnapshot(eventCtx, job, true);

  std::weak_ptr<dvdMenuCaptureJob> weakJob = job;
  Context ctx = api::WithDVDMenuProgressReporter(jobCtx, [this, eventCtx, weakJob](const api::DVDMenuProgressUpdate& u) {
    if (auto j = weakJob.lock()) applyDVDMenuCaptureProgress(eventCtx, j, u);
  });
  Result<api::DVDMenuCaptureResult> out = Unexpected(errors::New("DVD menu capture failed"));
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
      job->captured = static_cast<int64_t>(out->Images.size());
      job->warnings = static_cast<int64_t>(out->Warnings.size());
    }
    job->finishedAt = jobNow();
    job->cancel.reset();
    if (out) {
      job->status = std::string(kCompleted);
      job->phase = "complete";
      job->message = "DVD menu capture finished.";
      job->errorMessage.clear();
    } else if (jobCtx.Done()) {
      job->status = std::string(kCanceled);
      job->phase = std::string(kCanceled);
      job->message = "DVD menu capture canceled.";
      job->errorMessage = "DVD menu capture canceled";
    } else {
      job->status = std::string(kFailed);
      job->phase = std::string(kFailed);
      job->message = "DVD menu capture failed.";
      job->errorMessage = redaction::RedactValue(out.error().Message());
    }
  }
  emitDVDMenuCaptureSnapshot(eventCtx, job, true);
  scheduleDVDMenuJobCleanup(job);
}

void App::applyDVDMenuCaptureProgress(const Context& eventCtx, const std::shared_ptr<dvdMenuCaptureJob>& job,
                                      const api::DVDMenuProgressUpdate& update) {
  {
    std::lock_guard lock(job->mu);
    if (std::string_view p = strings::TrimSpace(update.Phase); !p.empty()) job->phase = std::string(p);
    if (std::string_view m = strings::TrimSpace(update.Message); !m.empty()) job->message = std::string(m);
    job->discovered = update.DiscoveredMenus;
    job->visitedStates = update.VisitedStates;
    job->visitedButtons = update.VisitedButtons;
    job->captured = update.CapturedCount;
    job->warnings = update.WarningCount;
  }
  emitDVDMenuCaptureSnapshot(eventCtx, job, false);
}

void App::emitDVDMenuCaptureSnapshot(const Context& eventCtx, const std::shared_ptr<dvdMenuCaptureJob>& job,
                                     bool force) {
  if (!job) return;
  try {
    DVDMenuCaptureSnapshot snap;
    {
      std::lock_guard lock(job->mu);
      if (!job->eventsReady) return;
      Time now = jobNow();
      if (!force && !job->lastEmit.IsZero() && now.Sub(job->lastEmit) < kDVDMenuEventInterval) return;
      job->lastEmit = now;
      snap = job->snapshotLocked();
    }
    emit(eventCtx, std::string(kDVDMenuJobEventPrefix) + snap.JobID, snap.ToJSON());
  } catch (...) {
    // A failed event must not end the job.
  }
}

void App::pruneCompletedDVDMenuJobsLocked(size_t limit) {
  if (limit == 0) return;
  std::vector<std::pair<Time, std::shared_ptr<dvdMenuCaptureJob>>> finished;
  for (const auto& [_, job] : dvdMenus_) {
    std::lock_guard lock(job->mu);
    if (isDVDMenuJobTerminal(job->status)) finished.emplace_back(job->finishedAt, job);
  }
  if (finished.size() <= limit) return;
  std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i + limit < finished.size(); ++i) deleteDVDMenuJobLocked(finished[i].second);
}

void App::deleteDVDMenuJobLocked(const std::shared_ptr<dvdMenuCaptureJob>& job) {
  auto it = dvdMenus_.find(job->id);
  if (it != dvdMenus_.end() && it->second == job) dvdMenus_.erase(it);
  std::lock_guard lock(job->mu);
  job->retainUntil = Time();
}

// Finished jobs whose retention has run out leave the table when it is next read.
void App::expireDVDMenuJobsLocked() {
  Time now = jobNow();
  std::vector<std::shared_ptr<dvdMenuCaptureJob>> expired;
  for (const auto& [_, job] : dvdMenus_) {
    std::lock_guard lock(job->mu);
    if (!job->retainUntil.IsZero() && !now.Before(job->retainUntil) && isDVDMenuJobTerminal(job->status))
      expired.push_back(job);
  }
  for (const auto& job : expired) deleteDVDMenuJobLocked(job);
}

void App::scheduleDVDMenuJobCleanup(const std::shared_ptr<dvdMenuCaptureJob>& job) {
  std::lock_guard lock(dvdMenuMu_);
  auto holds = [&] {
    auto it = dvdMenus_.find(job->id);
    return it != dvdMenus_.end() && it->second == job;
  };
  if (!holds()) return;
  pruneCompletedDVDMenuJobsLocked(kDVDMenuFinishedJobLimit);
  if (!holds()) return;
  std::lock_guard jobLock(job->mu);
  // Counted from the end of the run, which the final event has just reported.
  job->retainUntil = job->finishedAt.Add(std::chrono::duration_cast<Duration>(kDVDMenuJobRetention));
}

std::shared_ptr<App::dvdMenuCaptureJob> App::getDVDMenuCaptureJob(const std::string& id) {
  if (id.empty()) return nullptr;
  std::lock_guard lock(dvdMenuMu_);
  expireDVDMenuJobsLocked();
  auto it = dvdMenus_.find(id);
  return it == dvdMenus_.end() ? nullptr : it->second;
}

Result<DVDMenuCaptureSnapshot> App::GetDVDMenuCaptureSnapshot(const std::string& jobID) {
  std::shared_ptr<dvdMenuCaptureJob> job = getDVDMenuCaptureJob(std::string(strings::TrimSpace(jobID)));
  if (!job) return Unexpected(kErrJobNotFound);
  std::lock_guard lock(job->mu);
  return job->snapshotLocked();
}

Status App::CancelDVDMenuCapture(const std::string& jobID) {
  std::shared_ptr<dvdMenuCaptureJob> job = getDVDMenuCaptureJob(std::string(strings::TrimSpace(jobID)));
  if (!job) return Unexpected(kErrJobNotFound);
  cancelJob(*job);
  return OkStatus();
}

Result<std::vector<api::ScreenshotImage>> App::ListDVDMenuScreenshots(const std::string& path,
                                                                      const api::ExternalIDOverrides& overrides,
                                                                      const api::ReleaseNameOverrides& nameOverrides) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, requireRuntime());
  return media::withReleaseTimeout(*this, [&](const Context& ctx) {
    return media::wrapGUIResult(snap.core->ListDVDMenuScreenshots(
        ctx, newDVDMenuRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides)));
  });
}

Status App::DeleteDVDMenuScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                                    const api::ReleaseNameOverrides& nameOverrides, const std::string& imagePath) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, requireRuntime());
  return media::withReleaseTimeout(*this, [&](const Context& ctx) {
    return media::wrapGUIStatus(snap.core->DeleteDVDMenuScreenshot(
        ctx, newDVDMenuRequest(path, buildBaseUploadOptions(snap.cfg), overrides, nameOverrides), imagePath));
  });
}

void App::stopAllDVDMenuJobs() {
  std::vector<std::shared_ptr<dvdMenuCaptureJob>> jobs;
  {
    std::lock_guard lock(dvdMenuMu_);
    for (const auto& [_, job] : dvdMenus_) jobs.push_back(job);
  }
  for (const auto& job : jobs) cancelJob(*job);
  dvdMenuWG_.Wait();
  for (const auto& job : jobs) job->closeResources();
  std::lock_guard lock(dvdMenuMu_);
  std::vector<std::shared_ptr<dvdMenuCaptureJob>> left;
  for (const auto& [_, job] : dvdMenus_) left.push_back(job);
  for (const auto& job : left) deleteDVDMenuJobLocked(job);
}

}  // namespace pomex::guiapp
