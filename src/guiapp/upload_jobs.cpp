#include "guiapp/upload_jobs_internal.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>

#include "api/client_refusal.h"
#include "api/counted_error.h"
#include "api/helpers.h"
#include "api/program_stop.h"
#include "api/progress.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "config/secrets.h"
#include "db/upload_clients.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/media_internal.h"
#include "guiapp/run_cores_internal.h"
#include "guiapp/upload_client_answers_internal.h"
#include "guishared/runtime.h"
#include "pathutil/pathutil.h"
#include "trackers/banned_groups.h"

namespace pomex::guiapp {

json::Value TrackerUploadTrackerState::ToJSON() const {
  json::Value v = json::Value::object();
  v["tracker"] = Tracker;
  v["status"] = Status;
  v["task"] = Task;
  v["taskStatus"] = TaskStatus;
  v["message"] = Message;
  if (!Warning.empty()) v["warning"] = Warning;
  v["canHandToClient"] = CanHandToClient;
  if (!HandOverMend.empty()) v["handOverMend"] = HandOverMend;
  v["sentUnanswered"] = SentUnanswered;
  if (!BannedGroup.empty()) v["bannedGroup"] = BannedGroup;
  v["clients"] = json::NilListToJSON(Clients);
  if (!Description.empty()) {
    v["description"] = Description;
    v["descriptionEdited"] = DescriptionEdited;
  }
  v["completedPieces"] = CompletedPieces;
  v["totalPieces"] = TotalPieces;
  v["percent"] = Percent;
  v["hashRateMiB"] = HashRateMiB;
  v["uploadedCount"] = UploadedCount;
  v["startedAt"] = StartedAt;
  v["finishedAt"] = FinishedAt;
  return v;
}

json::Value StoredHandOverAnswer::ToJSON() const {
  json::Value v = json::Value::object();
  v["recordID"] = RecordID;
  v["tracker"] = Tracker;
  v["sourcePath"] = SourcePath;
  v["took"] = Took;
  v["words"] = Words;
  v["clients"] = json::NilListToJSON(Clients);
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
  if (CurrentSecondsLeft >= 0) v["currentSecondsLeft"] = CurrentSecondsLeft;
  v["trackers"] = json::ListToJSON(Trackers);
  v["failedTrackers"] = json::NilListToJSON(FailedTrackers);
  v["uploadedCount"] = UploadedCount;
  v["error"] = Error;
  v["startedAt"] = StartedAt;
  v["finishedAt"] = FinishedAt;
  if (Stopped) v["stopped"] = true;
  return v;
}

}  // namespace pomex::guiapp

namespace pomex::guiapp::internal {

namespace {

constexpr std::string_view kUploadTrackerSuccess = "success";

// An empty list travels as no list, so the prepared record keeps its groups.
std::optional<std::vector<api::DescriptionBuilderGroup>> requestGroups(
    const std::vector<api::DescriptionBuilderGroup>& groups) {
  if (groups.empty()) return std::nullopt;
  return api::CloneDescriptionBuilderGroups(groups);
}

TrackerUploadTrackerState queuedUploadRow(const std::string& tracker) {
  TrackerUploadTrackerState row;
  row.Tracker = tracker;
  row.Status = std::string(kJobQueued);
  row.Message = std::string(kJobQueued);
  return row;
}

// How a tracker the user left out is stored: nothing was sent to it.
constexpr std::string_view kUploadStatusLeftOut = "left-out";

TrackerUploadTrackerState leftOutUploadRow(const std::string& tracker, const std::string& why,
                                           const std::string& when) {
  TrackerUploadTrackerState row;
  row.Tracker = tracker;
  row.Status = std::string(kUploadTrackerSkipped);
  row.Message = uploadRowWords(UploadRowKind::kLeftOut, why);
  row.FinishedAt = when;
  return row;
}

// The chosen trackers split into those sent to and those left out (each with why, in the job's
// spelling). Leaving out a tracker that was not chosen, or every one, is refused: that upload
// would not be the one confirmed.
Result<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> splitLeftOut(
    const std::vector<std::string>& chosen, const std::map<std::string, std::string>& leftOut) {
  std::map<std::string, std::string> leaving;
  for (const auto& [name, why] : leftOut) {
    std::string id = NormalizeTrackerID(name);
    auto it = std::find_if(chosen.begin(), chosen.end(), [&](const std::string& t) { return NormalizeTrackerID(t) == id; });
    if (it == chosen.end()) return Unexpected(errors::New(Sprintf("%s is left out but was not chosen", id)));
    std::string said(strings::TrimSpace(why));
    leaving[*it] = said.empty() ? userLeftOutWords() : said;
  }
  std::vector<std::string> sent;
  for (const std::string& t : chosen)
    if (!leaving.contains(t)) sent.push_back(t);
  if (sent.empty()) return Unexpected(errors::New("every chosen tracker is left out: nothing would be uploaded"));
  return std::pair{std::move(sent), std::move(leaving)};
}

}  // namespace

// A torrent the client did not take after the site took its upload: what handing it over again
// needs. The torrent's download URL may carry a passkey: it stays here, out of every snapshot.
struct clientHandOver {
  api::TorrentResult torrent;
  std::string failure;
};

struct trackerUploadJob : RunJob {
  using RunJob::RunJob;
  runOptions run;
  // The prepared release as the job started with it: a hand-over made again after a settings
  // save still has it when the main core's cache does not.
  std::optional<api::PreparedMetadata> preparedMeta;
  std::map<std::string, clientHandOver> handOvers;
  // Each tracker's own torrent as it went to the clients: what a hand-over again needs when the
  // clients, read again, no longer seed it. Kept out of every snapshot, as handOvers is.
  std::map<std::string, api::TorrentResult> handed;
  // What the clients answered at each tracker's hand-over, which its record's outcome was written
  // with; its row may follow them further before the job keeps them with the record.
  std::map<std::string, std::vector<api::ClientInjection>> handedAnswers;
  // Trackers whose torrent no client took, none being set to (no answer at all), so nothing
  // seeds their upload.
  std::set<std::string> unseeded;
  // Trackers the run turned away by their rules, with why in the rules' words.
  std::map<std::string, std::string> turnedAway;
  // The clients' answers are in the upload records: written once, before the job reads ended,
  // so a reader told of its end finds them and no later write of the job goes over its own.
  bool answersKept = false;
  // The tracker service was reached: a row without an end of its own was left out by it, not
  // failed by what stopped the run before it.
  bool trackerStage = false;
  std::map<std::string, std::map<std::string, std::string>> questionnaireAnswers;
  std::vector<api::DescriptionBuilderGroup> descriptionGroups;
  std::vector<std::string> trackers;
  // Chosen trackers the user left out of this upload, with why: never sent, kept as rows and
  // stored with the upload.
  std::map<std::string, std::string> leftOut;
  std::vector<std::string> ignoreDupesFor;
  std::map<std::string, TrackerUploadTrackerState> states;
  std::vector<std::string> failedTrackers;
  int64_t uploadedCount = 0;
  std::string currentTask, currentTaskStatus, currentMessage;
  int64_t currentCompleted = 0, currentTotal = 0, currentPercent = 0;
  double currentHashRateMiB = 0;
  // The hashing's pace: the piece count of the first update of the current hashing and when it
  // came, and the seconds left that the latest update gives at that pace (-1: not known).
  int64_t hashFromPieces = -1;
  Time hashFrom;
  int64_t hashSecondsLeft = -1;
  // Raised when the program stops; its cancel is then the program's, not the user's.
  std::shared_ptr<const api::ProgramStop> programStop;
  bool stopped = false;

  bool isTerminalLocked() const override {
    return status == kJobCompleted || status == kJobCompletedWithErrors || status == kJobCanceled ||
           status == kJobFailed;
  }
  json::Value snapshotJSONLocked() const override { return snapshotLocked().ToJSON(); }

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
    s.CurrentSecondsLeft = hashSecondsLeft;
    s.Stopped = stopped;
    for (const std::string& t : trackers) {
      auto it = states.find(t);
      s.Trackers.push_back(it != states.end() ? it->second : queuedUploadRow(t));
    }
    s.FailedTrackers = failedTrackers;
    s.UploadedCount = uploadedCount;
    s.Error = errorMessage;
    s.StartedAt = jobTimeText(startedAt);
    s.FinishedAt = jobTimeText(finishedAt);
    return s;
  }
};

// Progress events are paced, the latest held one sent once its window has passed; finished
// jobs stay readable, and retryable, until the program ends.
namespace {
JobKind uploadJobKind(AppRuntime& rt) {
  JobKind kind = jobKind(rt, kUploadJobEventPrefix);
  kind.throttle.interval = kUploadEventInterval;
  kind.throttle.holdLatest = true;
  kind.blankID = errors::New("job id is required");
  kind.notFound = errors::New("upload job not found");
  return kind;
}
}  // namespace

UploadJobController::UploadJobController(AppRuntime& rt)
    : AppController(rt), uploads_(uploadJobKind(rt)), reader_(rt) {
  reader_.addSource(storedUploadsSource(rt));
  reader_.addSource([this] { return finishedJobAnswers(); });
}

UploadJobController::~UploadJobController() { stopAllUploadJobs(); }

Result<std::string> UploadJobController::StartTrackerUpload(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor,
    const std::map<std::string, std::map<std::string, std::string>>& answers,
    const std::vector<api::DescriptionBuilderGroup>& groups, bool debug, bool noSeed, const std::string& runLogLevel,
    const std::map<std::string, std::string>& leftOut) {
  return startTrackerUpload(path, overrides, nameOverrides, trackers, ignoreDupesFor, answers, groups, debug, noSeed,
                            runLogLevel, std::nullopt, leftOut);
}

namespace {

// The torrent's site address as a record keeps it: sealed (it may carry the user's passkey), or
// not at all; an envelope and "" stay as they are.
std::string keptTorrentURL(AppRuntime& rt, db::SQLiteRepository& repo, std::string_view url) {
  Result<std::string> sealed = config::SealStoredValue(url, repo.DBPath());
  if (sealed) return std::move(*sealed);
  if (auto log = rt.currentLogger()) log->Warnf("gui: upload record torrent address: %s", shownWords(sealed.error()));
  return "";
}

// What the clients answered about each row's torrent, kept with the attempt's record so that a
// later program asks them again; only the named trackers' rows, or every row when none is named.
void keepClientAnswers(AppRuntime& rt, ClientAnswersReader& reader, trackerUploadJob& job,
                       const std::set<std::string>& trackers) {
  struct keptAnswers {
    int64_t record;
    // As the record's outcome was written with them, and as the row reads them now.
    std::vector<api::ClientInjection> handed, now;
    // The torrent the clients were handed (its file, the site's address): a later program can hand
    // it to them again.
    std::string torrent, url;
  };
  std::vector<keptAnswers> kept;
  {
    std::lock_guard lock(job.mu);
    if (trackers.empty()) {
      if (job.answersKept) return;
      job.answersKept = true;
    }
    for (const auto& [tracker, row] : job.states) {
      if (row.Clients.empty() || (!trackers.empty() && !trackers.contains(tracker))) continue;
      int64_t record = 0;
      const api::TorrentResult* torrent = nullptr;
      if (auto h = job.handed.find(tracker); h != job.handed.end()) {
        record = h->second.RecordID;
        torrent = &h->second;
      }
      if (auto o = job.handOvers.find(tracker); o != job.handOvers.end()) {
        if (record <= 0) record = o->second.torrent.RecordID;
        if (!torrent) torrent = &o->second.torrent;
      }
      auto handed = job.handedAnswers.find(tracker);
      if (record > 0)
        kept.push_back({record, handed != job.handedAnswers.end() ? handed->second : row.Clients, row.Clients,
                        torrent ? torrent->Path : "", torrent ? torrent->URL : ""});
    }
  }
  std::shared_ptr<db::SQLiteRepository> repo = rt.repository();
  if (!repo) return;
  std::vector<int64_t> written;
  bool followed = false;
  for (const keptAnswers& k : kept) {
    Status st = db::SaveUploadRecordClients(rt.runtimeContext(), *repo, k.record, k.handed, k.torrent,
                                            keptTorrentURL(rt, *repo, k.url));
    if (st) written.push_back(k.record);
    followed = followed || (st && k.handed != k.now);
    if (!st && !errors::Is(st.error(), ErrNotFound)) {
      if (auto log = rt.currentLogger()) log->Warnf("gui: upload record clients: %s", shownWords(st.error()));
    }
  }
  // A row that followed the clients past its hand-over: its record follows them too, as the
  // reader would have had it read them, and only over the record as read.
  if (followed) {
    Result<std::vector<db::StoredClientAnswers>> stored =
        db::ListUploadClientAnswers(rt.runtimeContext(), *repo, job.sourcePath);
    for (const keptAnswers& k : kept) {
      if (!stored || k.handed == k.now) continue;
      for (const db::StoredClientAnswers& s : *stored) {
        if (s.RecordID != k.record) continue;
        Result<bool> w = db::FollowUploadRecordClients(rt.runtimeContext(), *repo, s, k.now,
                                                       followedUploadOutcome(s.Status, s.Reason, s.ClientReason, s.Clients, k.now));
        if (!w) {
          if (auto log = rt.currentLogger()) log->Warnf("gui: upload record clients: %s", shownWords(w.error()));
        }
      }
    }
  }
  reader.handedOver(written);
}

}  // namespace

Result<std::string> UploadJobController::startTrackerUpload(
    const std::string& path, const api::ExternalIDOverrides& overrides, const api::ReleaseNameOverrides& nameOverrides,
    const std::vector<std::string>& trackers, const std::vector<std::string>& ignoreDupesFor,
    const std::map<std::string, std::map<std::string, std::string>>& answers,
    const std::vector<api::DescriptionBuilderGroup>& groups, bool debug, bool noSeed, const std::string& runLogLevel,
    const std::optional<api::UploadOptions>& replaceOptions, const std::map<std::string, std::string>& leftOut) {
  POMEX_ASSIGN_OR_RETURN(appRuntimeSnapshot snap, rt_.requireRuntime());
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  std::vector<std::string> normalized = normalizeTrackerList(trackers);
  if (normalized.empty()) return Unexpected(errors::New("at least one tracker must be selected"));
  auto split = splitLeftOut(normalized, leftOut);
  if (!split) return Unexpected(split.error());
  auto& [sent, leaving] = *split;
  POMEX_ASSIGN_OR_RETURN(runOptions run, rt_.buildRunOptions(debug, noSeed, runLogLevel));
  std::shared_ptr<trackerUploadJob> job = uploads_.newJob();
  // Entered before any work, and left only by a start that failed or by the job's end. A tracker
  // left out is not uploaded to, so another upload to it need not wait for this one.
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<uploadClaim> claim, claimTrackers(sourcePath, sent, job));
  media::OnExit unclaim([&] {
    if (claim) releaseClaim(claim);
  });
  Context eventCtx = rt_.runtimeContext();
  POMEX_ASSIGN_OR_RETURN(RunCore rc, rt_.buildRunCoreFromSnapshot(run, snap));

  std::vector<std::string> ignore = normalizeTrackerList(ignoreDupesFor);
  api::Request seed;
  seed.Mode = std::string(api::kModeGUI);
  seed.Paths = {sourcePath};
  seed.DescriptionGroups = requestGroups(groups);
  seed.Trackers = sent;
  seed.IgnoreDupesFor = ignore;
  seed.ExternalIDOverrides = overrides;
  seed.ReleaseNameOverrides = nameOverrides;
  if (Status seeded = guishared::SeedRunCorePreparedMeta(eventCtx, snap.core.get(), rc.core.get(), seed); !seeded) {
    (void)closeRunResources(rc.core, rc.logger);
    return Unexpected(wrapGUIError(seeded.error()));
  }

  job->sourcePath = sourcePath;
  if (auto* exporter = dynamic_cast<api::PreparedMetaExporter*>(snap.core.get())) {
    if (auto exported = exporter->ExportGUICachedPreparedMeta(eventCtx, seed); exported && exported->second)
      job->preparedMeta = std::move(exported->first);
  }
  job->uploadOptions = replaceOptions ? *replaceOptions : buildRunUploadOptions(snap.cfg, run);
  job->run = run;
  job->core = rc.core;
  job->logger = rc.logger;
  job->overrides = overrides;
  job->nameOverrides = nameOverrides;
  job->questionnaireAnswers = answers;
  job->descriptionGroups = api::CloneDescriptionBuilderGroups(groups);
  job->trackers = normalized;
  job->leftOut = std::move(leaving);
  job->ignoreDupesFor = ignore;
  job->status = std::string(kJobQueued);
  job->startedAt = job->now();
  // The shell cancels the runtime context (eventCtx) before it stops the jobs: a cancel that
  // comes from there is the program's too.
  job->programStop = std::make_shared<const api::ProgramStop>(programStop(), eventCtx);
  for (const std::string& t : normalized) job->states[t] = queuedUploadRow(t);
  for (const auto& [t, why] : job->leftOut) job->states[t] = leftOutUploadRow(t, why, jobTimeText(job->startedAt));
  // From here the job's own task leaves the claim.
  std::shared_ptr<uploadClaim> held = std::exchange(claim, nullptr);
  return uploads_.start(job, eventCtx, [this, job, held](const Context& jobCtx, const Context& eventCtx) {
    runTrackerUploadJob(jobCtx, eventCtx, job);
    releaseClaim(held);
    keepClientAnswers(rt_, reader_, *job, {});
    // The reader follows what the clients still check; the job ends with its upload.
    bool unsettled = false;
    {
      std::lock_guard lock(job->mu);
      for (const auto& [_, row] : job->states) unsettled = unsettled || unsettledAnswers(row.Clients);
    }
    if (unsettled) reader_.kick();
  });
}

Result<std::shared_ptr<UploadJobController::uploadClaim>> UploadJobController::claimTrackers(
    const std::string& sourcePath, const std::vector<std::string>& trackers,
    const std::shared_ptr<trackerUploadJob>& job) {
  auto claim = std::make_shared<uploadClaim>();
  claim->release = pathutil::Clean(sourcePath);
  for (const std::string& t : trackers) claim->trackers.insert(NormalizeTrackerID(t));
  claim->job = job;
  std::lock_guard lock(claimsMu_);
  std::vector<std::shared_ptr<uploadClaim>>& held = claims_[claim->release];
  std::vector<std::string> running;
  for (const std::shared_ptr<uploadClaim>& other : held) {
    // A job that has ended uploads nothing more, though its task may still be closing.
    {
      std::lock_guard jobLock(other->job->mu);
      if (other->job->isTerminalLocked()) continue;
    }
    // Named in the order the start asked for them.
    for (const std::string& asked : trackers) {
      std::string t = NormalizeTrackerID(asked);
      if (other->trackers.contains(t) && std::find(running.begin(), running.end(), t) == running.end())
        running.push_back(t);
    }
  }
  if (!running.empty()) {
    if (held.empty()) claims_.erase(claim->release);
    return Unexpected(
        errors::New(Sprintf("an upload to %s is already running for this release", strings::Join(running, ", "))));
  }
  held.push_back(claim);
  return claim;
}

void UploadJobController::releaseClaim(const std::shared_ptr<uploadClaim>& claim) {
  if (!claim) return;
  std::lock_guard lock(claimsMu_);
  auto it = claims_.find(claim->release);
  if (it == claims_.end()) return;
  std::erase(it->second, claim);
  if (it->second.empty()) claims_.erase(it);
}

void UploadJobController::runTrackerUploadJob(const Context& jobCtx, const Context& eventCtx,
                                              const std::shared_ptr<trackerUploadJob>& job) {
  try {
    runTrackerUploadJobLoop(jobCtx, eventCtx, job);
  } catch (const std::exception& e) {
    failTrackerUploadJob(eventCtx, *job, trackerUploadPanicMessage("upload worker panicked", e.what()));
  } catch (...) {
    failTrackerUploadJob(eventCtx, *job, trackerUploadPanicMessage("upload worker panicked", ""));
  }
}

namespace {

// The rows of the trackers a real upload left out, as "<tracker>: <why>"; a debug run sends
// nothing to any, as asked.
std::string leftOutTrackersLocked(const trackerUploadJob& job) {
  if (job.uploadOptions.DryRun || job.uploadOptions.Debug) return "";
  std::vector<std::string> out;
  for (const std::string& t : job.trackers) {
    auto it = job.states.find(t);
    if (it != job.states.end() && it->second.Status == kUploadTrackerSkipped)
      out.push_back(t + ": " + it->second.Message);
  }
  return strings::Join(out, "; ");
}

}  // namespace

namespace {

// The trackers sent to that the run left out by their rules (the service made no record of
// them), with why, as the service said it.
std::map<std::string, std::string> turnedAwayTrackers(trackerUploadJob& job, const std::vector<std::string>& sent) {
  std::lock_guard lock(job.mu);
  std::map<std::string, std::string> out;
  for (const std::string& t : sent) {
    auto why = job.turnedAway.find(t);
    if (job.states[t].Status == kUploadTrackerSkipped && why != job.turnedAway.end()) out[t] = why->second;
  }
  return out;
}

}  // namespace

void UploadJobController::recordLeftOutTrackers(const Context& ctx, const trackerUploadJob& job,
                                               const std::map<std::string, std::string>& leftOut) {
  // A debug run sends nothing to any tracker: nothing of it is an upload to keep.
  if (leftOut.empty() || job.uploadOptions.DryRun || job.uploadOptions.Debug) return;
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return;
  for (const auto& [tracker, why] : leftOut) {
    api::UploadRecord rec;
    rec.Tracker = tracker;
    rec.Status = std::string(kUploadStatusLeftOut);
    // Dated at the job's start, before the records the run makes: the release's latest upload
    // is one that was sent.
    rec.CreatedAt = job.startedAt.UTC();
    rec.SourcePath = job.sourcePath;
    rec.Reason = why;
    if (Result<int64_t> id = repo->CreateUploadRecord(ctx, rec); !id) {
      if (auto log = rt_.currentLogger()) log->Warnf("gui: record of %s left out: %s", tracker, shownWords(id.error()));
    }
  }
}

void UploadJobController::runTrackerUploadJobLoop(const Context& jobCtx, const Context& eventCtx,
                                                  const std::shared_ptr<trackerUploadJob>& job) {
  std::vector<std::string> trackers;
  std::shared_ptr<const api::ProgramStop> stop;
  {
    std::lock_guard lock(job->mu);
    // A job cancelled while queued stays canceling.
    if (job->status == kJobQueued) job->status = std::string(kJobRunning);
    for (const std::string& t : job->trackers)
      if (!job->leftOut.contains(t)) trackers.push_back(t);
    stop = job->programStop;
  }
  job->emitSnapshot(eventCtx);
  recordLeftOutTrackers(jobCtx, *job, job->leftOut);

  std::weak_ptr<trackerUploadJob> weakJob = job;
  Context progressCtx =
      api::WithProgramStop(api::WithUploadProgressReporter(jobCtx,
                                                           [eventCtx, weakJob](const api::UploadProgressUpdate& u) {
                                                             if (auto j = weakJob.lock())
                                                               applyTrackerUploadProgress(eventCtx, *j, u);
                                                           }),
                           stop);

  // One run for every tracker: the tracker service uploads them side by side and reports each
  // one's start and end, which the rows follow.
  auto [count, err] = runTrackerUploads(progressCtx, job, trackers);
  {
    std::lock_guard lock(job->mu);
    if (count > 0) job->uploadedCount += count;
    settleTrackerRowsLocked(*job, trackers, count, err, jobCtx.Done());
  }
  recordLeftOutTrackers(jobCtx, *job, turnedAwayTrackers(*job, trackers));
  keepClientAnswers(rt_, reader_, *job, {});

  {
    std::lock_guard lock(job->mu);
    job->finishedAt = job->now();
    if (jobCtx.Done()) {
      // Nobody cancelled what the program's stop ended: its rows say that it stopped.
      job->stopped = api::StoppedByProgram(progressCtx);
      job->status = std::string(kJobCanceled);
      job->errorMessage = job->stopped ? std::string(kUploadStoppedMessage) : "upload canceled";
      // What the last update said ("Torrent ready") is not where the job ended.
      job->currentTaskStatus = std::string(api::kProgressCanceled);
      job->currentMessage = job->errorMessage;
      job->hashSecondsLeft = -1;
      std::string finished = jobTimeText(job->finishedAt);
      for (auto& [_, row] : job->states) {
        if (row.Status != kJobQueued && row.Status != kJobRunning) continue;
        row.Status = std::string(kJobCanceled);
        row.Message = job->stopped ? std::string(kUploadStoppedMessage) : uploadRowWords(UploadRowKind::kCanceled);
        row.FinishedAt = finished;
      }
    } else if (std::string leftOut = leftOutTrackersLocked(*job);
               !job->failedTrackers.empty() || !job->handOvers.empty() || err || !leftOut.empty()) {
      // A tracker chosen and left out did not get the release: the job is not plainly complete.
      job->status = std::string(kJobCompletedWithErrors);
      if (job->errorMessage.empty() && err) job->errorMessage = shownWords(err);
      if (job->errorMessage.empty()) job->errorMessage = leftOut;
    } else {
      job->status = std::string(kJobCompleted);
      job->errorMessage.clear();
    }
    job->cancel.reset();
  }
  if (Status closed = job->closeResources(); !closed) {
    failTrackerUploadJob(eventCtx, *job, shownWords(closed.error()));
    return;
  }
  job->emitSnapshot(eventCtx);
}

namespace {

std::string uploadedWithWarnings(std::string_view warning) {
  return uploadRowWords(UploadRowKind::kUploadedWithWarnings, warning);
}

// A hand-over again is offered only where it can change what the client holds; otherwise the row
// says what the user can do.
void offerHandOver(TrackerUploadTrackerState& row) {
  row.CanHandToClient = handOverMayMend(row.Clients);
  row.HandOverMend = row.CanHandToClient ? std::string() : handOverMendWords(row.Tracker);
}

}  // namespace

// Each row's outcome once the run has returned. A tracker whose site took the upload (its own end
// said so, or a lone tracker's run counted an upload) is never failed by a later step: it is
// uploaded with warnings naming that step, so that no retry uploads it a second time. A row
// says only what happened to its own tracker: one the upload left out says why, and one without
// an end of its own takes neither "uploaded" nor another tracker's failure.
void UploadJobController::settleTrackerRowsLocked(trackerUploadJob& job, const std::vector<std::string>& trackers,
                                                  int64_t count, const Error& err, bool canceled) {
  std::string runText = shownWords(err);
  // A lone tracker's outcome is the run's own.
  const bool single = trackers.size() == 1;
  // A run error that a tracker's own failed end, or its client's refusal, explains concerns that
  // tracker alone.
  bool explained = !job.handOvers.empty();
  // Whether any tracker ended on its own: a run that failed before any did failed them all.
  bool anyEnded = false;
  for (const std::string& tracker : trackers) {
    const TrackerUploadTrackerState& row = job.states[tracker];
    explained = explained || (!single && row.Status == kJobFailed);
    anyEnded = anyEnded || row.SiteAccepted || row.Status == kJobFailed || row.Status == kUploadTrackerSkipped ||
               row.Status == api::kUploadStatusUploadedWithWarnings;
  }
  for (const std::string& tracker : trackers) {
    TrackerUploadTrackerState& row = job.states[tracker];
    if (row.Status == kUploadTrackerSkipped) continue;
    const bool warned = row.Status == api::kUploadStatusUploadedWithWarnings;
    const bool accepted = warned || row.SiteAccepted || row.Status == kUploadTrackerSuccess ||
                          (single && count > 0 && row.Status != kJobFailed);
    if (accepted) {
      if (!warned) {
        row.Status = std::string(kUploadTrackerSuccess);
        row.Message = uploadRowWords(job.unseeded.contains(tracker) ? UploadRowKind::kUploadedUnseeded
                                                                    : UploadRowKind::kUploaded);
      }
      if (row.FinishedAt.empty()) row.FinishedAt = jobTimeText(job.now());
      if (single && row.UploadedCount == 0 && count > 0) row.UploadedCount = count;
      std::string later;
      if (auto it = job.handOvers.find(tracker); it != job.handOvers.end()) {
        later = it->second.failure;
        offerHandOver(row);
      } else if (err && !explained && !canceled) {
        later = runText;
      }
      if (!later.empty()) {
        row.Status = std::string(api::kUploadStatusUploadedWithWarnings);
        row.Warning = row.Warning.empty() ? later : row.Warning + "; " + later;
        row.Message = uploadedWithWarnings(row.Warning);
        job.errorMessage = later;
      }
      continue;
    }
    const bool settled = !single && row.Status == kJobFailed;
    if (!settled) {
      // Left running until the finish step marks it canceled.
      if (canceled && (err || !single)) {
        row.Status = std::string(kJobRunning);
        continue;
      }
      row.FinishedAt = jobTimeText(job.now());
      if (single) row.UploadedCount = count > 0 ? count : 0;
      if (err && (single || !job.trackerStage || !anyEnded)) {
        // What stopped the run stopped this tracker too: nothing reached its site.
        row.Status = std::string(kJobFailed);
        row.Message = runText;
      } else {
        // The tracker service ended without a word on it: it sent nothing there.
        row.Status = std::string(kUploadTrackerSkipped);
        row.Message = uploadRowWords(job.uploadOptions.DryRun || job.uploadOptions.Debug
                                         ? UploadRowKind::kNotSentDebug
                                         : UploadRowKind::kNotSentLeftOut);
        continue;
      }
    }
    if (row.Status == kJobFailed) {
      job.failedTrackers.push_back(tracker);
      job.errorMessage = row.Message;
    }
  }
  // A ban that stopped the whole upload is the job's error, not the last tracker it stopped.
  for (const std::string& tracker : trackers) {
    const TrackerUploadTrackerState& row = job.states[tracker];
    if (!row.BannedGroup.empty() && row.Status == kJobFailed) job.errorMessage = row.Message;
  }
}

std::pair<int64_t, Error> UploadJobController::runTrackerUploads(const Context& ctx,
                                                                 const std::shared_ptr<trackerUploadJob>& job,
                                                                 const std::vector<std::string>& trackers) {
  if (!job) return {0, errAppNotInitialized()};
  std::shared_ptr<api::Core> core;
  api::Request req;
  {
    std::lock_guard lock(job->mu);
    core = job->core;
    req.Mode = std::string(api::kModeGUI);
    req.Paths = {job->sourcePath};
    req.Trackers = trackers;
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

namespace {

// The seconds the torrent's hashing has left at the pace seen since its first update: what a
// cancel, which waits for the hashing, says it waits for. Any other update ends the hashing.
void trackHashingPaceLocked(trackerUploadJob& job, const api::UploadProgressUpdate& update) {
  const bool hashing = job.currentTask == api::kUploadTaskTorrent && job.currentTaskStatus == api::kProgressRunning &&
                       update.TotalPieces > 0 && update.CompletedPieces < update.TotalPieces;
  if (!hashing) {
    job.hashFromPieces = -1;
    job.hashSecondsLeft = -1;
    return;
  }
  if (job.hashFromPieces < 0 || update.CompletedPieces < job.hashFromPieces) {
    job.hashFromPieces = update.CompletedPieces;
    job.hashFrom = job.now();
    job.hashSecondsLeft = -1;
    return;
  }
  const int64_t done = update.CompletedPieces - job.hashFromPieces;
  const double elapsed = std::chrono::duration<double>(job.now().Sub(job.hashFrom)).count();
  if (done <= 0 || elapsed <= 0) return;
  const double left =
      elapsed * static_cast<double>(update.TotalPieces - update.CompletedPieces) / static_cast<double>(done);
  job.hashSecondsLeft = static_cast<int64_t>(std::ceil(left));
}

}  // namespace

// Hashing reports every piece: the job's throttle sends one event per window and the held-back
// one when the window has passed.
void UploadJobController::applyTrackerUploadProgress(const Context& eventCtx, trackerUploadJob& job,
                                                     const api::UploadProgressUpdate& update) {
  job.applyProgress(eventCtx, [&] {
    std::string tracker(strings::TrimSpace(update.Tracker));
    if (tracker.empty() && job.trackers.size() == 1) tracker = job.trackers.front();
    if (!tracker.empty()) tracker = job.jobTrackerLocked(tracker);
    job.currentTask = std::string(strings::TrimSpace(update.Task));
    job.currentTaskStatus = std::string(strings::TrimSpace(update.Status));
    // A failure's text loses the program's names; any other is the program's sentence as it is.
    job.currentMessage = job.currentTaskStatus == api::kProgressFailed ? shownText(strings::TrimSpace(update.Message))
                                                                       : screenText(strings::TrimSpace(update.Message));
    if (job.currentTask == api::kUploadTaskTrackerUpload) job.trackerStage = true;
    job.currentCompleted = update.CompletedPieces;
    job.currentTotal = update.TotalPieces;
    job.currentPercent = update.Percent;
    job.currentHashRateMiB = update.HashRateMiB;
    trackHashingPaceLocked(job, update);
    if (!tracker.empty()) {
      TrackerUploadTrackerState& row = job.states[tracker];
      // A tracker the upload left out keeps the words of why: the run's own updates that name
      // the lone tracker of a job are not its end.
      const bool skipped = row.Status == kUploadTrackerSkipped;
      row.Tracker = tracker;
      row.Task = job.currentTask;
      row.TaskStatus = job.currentTaskStatus;
      row.CompletedPieces = update.CompletedPieces;
      row.TotalPieces = update.TotalPieces;
      row.Percent = update.Percent;
      row.HashRateMiB = update.HashRateMiB;
      if (!job.currentMessage.empty() && !skipped) row.Message = job.currentMessage;
      if (job.currentTask == api::kUploadTaskTrackerUpload && job.currentTaskStatus == api::kProgressSkipped) {
        row.Status = std::string(kUploadTrackerSkipped);
        row.Message = job.currentMessage;
        row.FinishedAt = jobTimeText(job.now());
        if (std::string why(strings::TrimSpace(update.TurnedAway)); !why.empty()) job.turnedAway[tracker] = why;
      }
      if (row.Status == kJobQueued && strings::EqualFold(job.currentTaskStatus, kJobRunning))
        row.Status = std::string(kJobRunning);
      if (row.StartedAt.empty() && row.Status == kJobRunning) row.StartedAt = jobTimeText(job.now());
      // The clients' answers about the tracker's own torrent (not a cross-seed one) stay on its row.
      if (job.currentTask == api::kUploadTaskClientInjection && !update.Clients.empty() &&
          !(update.Torrent && update.Torrent->CrossSeed)) {
        row.Clients = update.Clients;
        job.handedAnswers[tracker] = update.Clients;
      }
      // A client that did not take the tracker's torrent: kept so that it can be handed over again.
      if (job.currentTask == api::kUploadTaskClientInjection && update.Torrent && !update.Torrent->CrossSeed) {
        if (job.currentTaskStatus == api::kProgressFailed || job.currentTaskStatus == api::kProgressCompleted)
          job.handed[tracker] = *update.Torrent;
        if (job.currentTaskStatus == api::kProgressFailed) {
          // The failed end's words say what the client holds, or who did not take it and why.
          std::string words = shownText(strings::TrimSpace(update.Warning));
          job.handOvers[tracker] = {*update.Torrent, words.empty() ? job.currentMessage : words};
        } else if (job.currentTaskStatus == api::kProgressCompleted) {
          job.handOvers.erase(tracker);
          if (update.Clients.empty()) {
            job.unseeded.insert(tracker);
          } else {
            job.unseeded.erase(tracker);
          }
        }
      }
      // Kept whatever ends the row (failed, canceled): the site may have the upload all the same.
      if (job.currentTask == api::kUploadTaskTrackerUpload && update.SentUnanswered) row.SentUnanswered = true;
      // The tracker's own end, as the tracker service reports it.
      // A completed end counts the site's uploads; the run's own "Tracker upload complete", which
      // names the lone tracker of a job, counts none and is no answer of a site.
      const bool siteEnd = (job.currentTaskStatus == api::kProgressCompleted && update.CompletedPieces > 0) ||
                           job.currentTaskStatus == api::kProgressFailed;
      if (job.currentTask == api::kUploadTaskTrackerUpload && siteEnd && !skipped) {
        bool ok = job.currentTaskStatus == api::kProgressCompleted;
        // Not yet "success": a failed hand-over to the client turns the row "uploaded-with-warnings"
        // once the run has ended, and a final-looking status must not come before it.
        row.SiteAccepted = ok;
        row.Status = std::string(ok ? kJobRunning : kJobFailed);
        // A completed end with a warning: the site took it, a later local step failed.
        std::string_view warning = strings::TrimSpace(update.Warning);
        row.Warning = ok ? shownText(warning) : std::string();
        row.BannedGroup = ok ? std::string() : std::string(strings::TrimSpace(update.BannedGroup));
        if (!row.Warning.empty()) row.Status = std::string(api::kUploadStatusUploadedWithWarnings);
        row.FinishedAt = jobTimeText(job.now());
        if (ok) row.UploadedCount = update.CompletedPieces;
        if (ok && !strings::TrimSpace(update.Description).empty()) {
          row.Description = update.Description;
          row.DescriptionEdited = update.DescriptionEdited;
        }
      }
    }
    return true;
  });
}

void UploadJobController::failTrackerUploadJob(const Context& eventCtx, trackerUploadJob& job,
                                               const std::string& message) {
  {
    std::lock_guard lock(job.mu);
    if (job.finishedAt.IsZero()) job.finishedAt = job.now();
    job.status = std::string(kJobFailed);
    std::string_view trimmed = strings::TrimSpace(message);
    job.errorMessage = trimmed.empty() ? std::string("upload failed") : std::string(trimmed);
    std::string finished = jobTimeText(job.finishedAt);
    for (auto& [_, row] : job.states) {
      if (row.Status != kJobQueued && row.Status != kJobRunning) continue;
      row.Status = std::string(kJobFailed);
      row.Message = job.errorMessage;
      row.FinishedAt = finished;
    }
    job.cancel.reset();
  }
  if (Status closed = job.closeResources(); !closed) {
    std::string text = shownWords(closed.error());
    std::lock_guard lock(job.mu);
    if (job.errorMessage.empty()) {
      job.errorMessage = text;
    } else if (job.errorMessage.find(text) == std::string::npos) {
      job.errorMessage += "; " + text;
    }
  }
  job.emitSnapshot(eventCtx);
}

// A finished job's rows say what the reader last learnt of the clients; a page that reads the job
// has the reader ask them again at its pace, and hears of a change as the job's event.
Result<TrackerUploadSnapshot> UploadJobController::GetTrackerUploadSnapshot(const std::string& jobID) {
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<trackerUploadJob> job, uploads_.lookup(jobID));
  std::string path;
  bool finished = false;
  {
    std::lock_guard lock(job->mu);
    path = job->sourcePath;
    finished = job->isTerminalLocked();
  }
  if (finished) reader_.shown(path);
  return uploads_.snapshot(jobID);
}

namespace {

// A finished row whose site took the upload follows what its clients say now: uploaded with
// warnings while a client does not seed the torrent (missing files, an error, no longer held), in
// the client's words in place of what it said before, and plain uploaded once every client does.
void followClientsLocked(trackerUploadJob& job, const std::string& tracker, TrackerUploadTrackerState& row) {
  if (row.Status != kUploadTrackerSuccess && row.Status != api::kUploadStatusUploadedWithWarnings) return;
  const std::string words = clientFailureWords(row.Clients);
  auto it = job.handOvers.find(tracker);
  const std::string before = it != job.handOvers.end() ? it->second.failure : std::string();
  if (words == before) return;
  row.Warning = withWarningPart(row.Warning, before, words);
  if (words.empty()) {
    job.handOvers.erase(tracker);
    row.CanHandToClient = false;
    row.HandOverMend.clear();
  } else {
    auto torrent = job.handed.find(tracker);
    job.handOvers[tracker] = {torrent != job.handed.end() ? torrent->second : api::TorrentResult{}, words};
    offerHandOver(row);
    row.CanHandToClient = row.CanHandToClient && torrent != job.handed.end();
    job.errorMessage = words;
  }
  row.Status = std::string(row.Warning.empty() ? kUploadTrackerSuccess : api::kUploadStatusUploadedWithWarnings);
  row.Message = row.Warning.empty() ? uploadRowWords(UploadRowKind::kUploaded) : uploadedWithWarnings(row.Warning);
  bool warned = false;
  for (const auto& [_, r] : job.states) warned = warned || r.Status == api::kUploadStatusUploadedWithWarnings;
  if (!warned && job.failedTrackers.empty() && job.status == kJobCompletedWithErrors) {
    job.status = std::string(kJobCompleted);
    job.errorMessage.clear();
  } else if (warned && job.status == kJobCompleted) {
    job.status = std::string(kJobCompletedWithErrors);
  }
}

}  // namespace

void UploadJobController::pageReads(std::string_view sourcePath) { reader_.shown(sourcePath); }

std::vector<FollowedAnswers> UploadJobController::finishedJobAnswers() {
  std::vector<FollowedAnswers> out;
  for (const std::shared_ptr<trackerUploadJob>& job : uploads_.all()) {
    std::lock_guard lock(job->mu);
    if (!job->isTerminalLocked()) continue;
    for (const auto& [tracker, row] : job->states) {
      if (row.Clients.empty()) continue;
      std::weak_ptr<trackerUploadJob> weak = job;
      out.push_back({"job:" + job->id + ":" + tracker, job->sourcePath, 0, row.Clients,
                     [this, weak, tracker, asked = row.Clients](std::vector<api::ClientInjection> now) -> std::string {
                       std::shared_ptr<trackerUploadJob> j = weak.lock();
                       if (!j) return "";
                       {
                         std::lock_guard lock(j->mu);
                         TrackerUploadTrackerState& r = j->states[tracker];
                         // A hand-over again answered meanwhile is newer than this reading.
                         if (r.Clients != asked) return "";
                         r.Clients = std::move(now);
                         // Its stored upload follows through the reading of the stored records.
                         followClientsLocked(*j, tracker, r);
                       }
                       j->emitSnapshot(rt_.runtimeContext());
                       return "";
                     }});
    }
  }
  return out;
}

// The job reads canceling at once: its run may take a while to return (a torrent being hashed
// is not stopped), and the screen says what it waits for meanwhile.
Status UploadJobController::CancelTrackerUpload(const std::string& jobID) {
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<trackerUploadJob> job, uploads_.lookup(jobID));
  bool marked = false;
  {
    std::lock_guard lock(job->mu);
    if (job->cancel && !job->isTerminalLocked()) {
      job->status = std::string(kUploadJobCanceling);
      marked = true;
    }
  }
  job->cancelRun();
  if (marked) job->emitSnapshot(rt_.runtimeContext());
  return OkStatus();
}

Result<std::string> UploadJobController::RetryFailedTrackerUpload(const std::string& jobID) {
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<trackerUploadJob> job, uploads_.lookup(jobID));
  std::string path;
  api::ExternalIDOverrides overrides;
  api::ReleaseNameOverrides names;
  std::map<std::string, std::map<std::string, std::string>> answers;
  std::vector<api::DescriptionBuilderGroup> groups;
  std::vector<std::string> trackers, ignore;
  runOptions run;
  api::UploadOptions options;
  std::vector<std::pair<std::string, std::string>> refused;  // tracker, the group it banned
  {
    std::lock_guard lock(job->mu);
    if (job->failedTrackers.empty()) return Unexpected(errors::New("no failed trackers to retry"));
    for (const std::string& t : job->failedTrackers) {
      auto it = job->states.find(t);
      if (it != job->states.end() && !it->second.BannedGroup.empty()) refused.emplace_back(t, it->second.BannedGroup);
    }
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
  // A tracker that banned the release group would stop the retry for all again: it stays out
  // while it still bans it. The retry uploads the same release with the same overrides, so the
  // group is the one refused; the tracker's list may have changed since.
  std::vector<std::string> why;
  for (const auto& [tracker, group] : refused) {
    if (!stillBansGroup(tracker, group)) continue;
    std::erase(trackers, tracker);
    why.push_back(tracker + " bans the release group " + group);
  }
  if (trackers.empty())
    return Unexpected(errors::New(Sprintf("no failed trackers to retry: %s", strings::Join(why, ", "))));
  return startTrackerUpload(path, overrides, names, trackers, ignore, answers, groups, run.Debug, run.NoSeed,
                            run.RunLogLevel, options);
}

// Asked of the lists the upload's gate reads, as stored now; a list that cannot be read keeps the
// refusal, since the gate would stop the upload on it too.
bool UploadJobController::stillBansGroup(const std::string& tracker, const std::string& group) {
  Result<appRuntimeSnapshot> snap = rt_.requireRuntime();
  if (!snap) return true;
  std::shared_ptr<trackers::BannedGroupChecker> checker =
      trackers::NewBannedGroupChecker(snap->cfg.MainSettings.DBPath);
  if (!checker) return true;
  Result<bool> banned = checker->IsBanned(tracker, group);
  return !banned || *banned;
}

namespace {

// Bound on reading the stored record a hand-over again starts from.
constexpr std::chrono::seconds kStoredHandOverReadTimeout{30};

// What a hand-over again came to: each client's answer in shown words, and why the torrent is not
// known to seed ("" when every client took it: it seeds, or checks the files).
struct handOverAgain {
  std::vector<api::ClientInjection> answers;
  std::string failure;
};

handOverAgain handedAgain(const Result<api::InjectResult>& out) {
  handOverAgain h;
  h.answers = out ? out->Clients : api::RefusedInjectionAnswers(out.error());
  for (api::ClientInjection& c : h.answers) c.Message = shownText(c.Message);
  if (!out) {
    h.failure = shownWords(out.error());
    return h;
  }
  std::vector<std::string> refused;
  for (const api::ClientInjection& c : out->Clients) {
    if (c.State == api::kClientStateError || c.State == api::kClientStateHeld)
      refused.push_back(c.Message.empty() ? c.Client : c.Client + ": " + c.Message);
  }
  if (!refused.empty()) h.failure = shownText(strings::Join(refused, ", "));
  return h;
}

// The release of a stored upload as far as a hand-over needs it: where it lies, and its files and
// disc kind as its stored snapshot has them (a release of one file is seeded from its folder).
api::PreparedMetadata storedReleaseMeta(const Context& ctx, db::SQLiteRepository& repo, const std::string& path) {
  api::PreparedMetadata meta;
  meta.SourcePath = path;
  if (Result<api::FileMetadata> m = repo.GetByPath(ctx, path); m) {
    meta.DiscType = m->DiscType;
    meta.VideoPath = m->VideoPath;
    meta.FileList = m->FileList;
  }
  return meta;
}

}  // namespace

Result<StoredHandOverAnswer> UploadJobController::HandStoredUploadToClient(int64_t recordID) {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return Unexpected(errors::New("history repository not initialized"));
  Context ctx = rt_.runtimeContext();
  Result<db::StoredClientAnswers> read = [&] {
    auto [readCtx, cancel] = WithTimeout(ctx, kStoredHandOverReadTimeout);
    Result<db::StoredClientAnswers> r = db::StandingUploadClientAnswers(readCtx, *repo, recordID);
    cancel();
    return r;
  }();
  if (!read) {
    if (errors::Is(read.error(), ErrNotFound) || errors::Is(read.error(), ErrInvalidInput))
      return Unexpected(errors::New(storedHandOverRefusalWords(StoredHandOverRefusal::kNotStanding)));
    return Unexpected(read.error());
  }
  StoredHandOverOffer offer = storedHandOverOffer(*read);
  if (!offer.can) {
    if (!offer.mend.empty()) return Unexpected(errors::New(offer.mend));
    return Unexpected(errors::New(storedHandOverRefusalWords(*offer.why, read->TorrentPath)));
  }
  // Its file where it is still there, else the site's address of it, as the upload handed it over.
  api::TorrentResult torrent;
  torrent.Path = storedTorrentFile(*read);
  if (torrent.Path.empty()) {
    Result<std::string> url = config::OpenStoredValue(read->TorrentURL, repo->DBPath());
    if (!url)
      return Unexpected(errors::New(storedHandOverRefusalWords(StoredHandOverRefusal::kAddressSealed, shownWords(url.error()))));
    torrent.URL = std::move(*url);
  }
  const std::string tracker = NormalizeTrackerID(read->Tracker);
  // An upload of the release to the tracker that runs now makes a record of its own, which then
  // stands for the site: this one is not handed over beside it.
  {
    std::lock_guard lock(claimsMu_);
    auto it = claims_.find(pathutil::Clean(read->SourcePath));
    for (const std::shared_ptr<uploadClaim>& c : it == claims_.end() ? std::vector<std::shared_ptr<uploadClaim>>{}
                                                                     : it->second) {
      std::lock_guard jobLock(c->job->mu);
      if (!c->job->isTerminalLocked() && c->trackers.contains(tracker))
        return Unexpected(errors::New(storedHandOverRefusalWords(StoredHandOverRefusal::kUploadRunning, tracker)));
    }
    if (!handingRecords_.insert(recordID).second)
      return Unexpected(errors::New(storedHandOverRefusalWords(StoredHandOverRefusal::kUnderWay)));
  }
  struct endHanding {
    UploadJobController& c;
    int64_t id;
    ~endHanding() {
      std::lock_guard lock(c.claimsMu_);
      c.handingRecords_.erase(id);
    }
  } ending{*this, recordID};

  torrent.Tracker = tracker;
  torrent.RecordID = recordID;
  api::PreparedMetadata meta = storedReleaseMeta(ctx, *repo, read->SourcePath);
  auto [answers, failure] = handedAgain(rt_.handToClient(ctx, meta, torrent));

  // The record follows what the clients say now, as a hand-over from the upload's own row has it:
  // their part of its words only, so that a warning of the site's own stays.
  const std::string words = failure.empty() ? std::string() : clientFailureWords(answers);
  Status st = repo->UpdateUploadRecordOutcome(
      ctx, recordID,
      api::UploadRecordOutcome{std::string(failure.empty() ? api::kUploadStatusUploaded
                                                           : api::kUploadStatusUploadedWithWarnings),
                               false, words.empty() ? failure : words, true});
  // An address an older build kept in the clear is sealed by this write.
  if (st) st = db::SaveUploadRecordClients(ctx, *repo, recordID, answers, "", keptTorrentURL(rt_, *repo, read->TorrentURL));
  if (!st) {
    if (auto log = rt_.currentLogger())
      log->Warnf("gui: upload record clients for %s: %s", tracker, shownWords(st.error()));
  } else {
    // What the clients said is what they say now; a check under way is followed from here.
    reader_.handedOver({recordID});
  }
  rt_.emit(ctx, kUploadRecordsEvent, json::Value{{"SourcePath", read->SourcePath}});
  StoredHandOverAnswer a;
  a.RecordID = recordID;
  a.Tracker = tracker;
  a.SourcePath = read->SourcePath;
  a.Took = failure.empty();
  a.Words = failure.empty() ? std::string() : clientNotTakenWords(failure);
  a.Clients = std::move(answers);
  return a;
}

Result<TrackerUploadSnapshot> UploadJobController::HandTrackerUploadToClient(const std::string& jobID,
                                                                             const std::string& tracker) {
  POMEX_ASSIGN_OR_RETURN(std::shared_ptr<trackerUploadJob> job, uploads_.lookup(jobID));
  std::string name;
  clientHandOver handOver;
  api::PreparedMetadata meta;
  {
    std::lock_guard lock(job->mu);
    if (!job->isTerminalLocked()) return Unexpected(errors::New("upload job is still running"));
    name = job->jobTrackerLocked(strings::TrimSpace(tracker));
    auto it = job->handOvers.find(name);
    if (it == job->handOvers.end())
      return Unexpected(errors::New(Sprintf("no torrent of %s to hand to the client", name)));
    handOver = it->second;
    if (job->preparedMeta) {
      meta = *job->preparedMeta;
    } else {
      meta.SourcePath = job->sourcePath;
    }
  }
  Context ctx = rt_.runtimeContext();
  auto [answers, failure] = handedAgain(rt_.handToClient(ctx, meta, handOver.torrent));
  // The attempt's record no longer lacks its torrent in the client; an upload stored without a
  // record has nothing to mend.
  if (std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
      failure.empty() && repo && handOver.torrent.RecordID > 0) {
    // The clients' words it was stored with go with it; a warning of the site's own stays.
    Status st = repo->UpdateUploadRecordOutcome(
        ctx, handOver.torrent.RecordID,
        api::UploadRecordOutcome{std::string(api::kUploadStatusUploaded), false, "", true});
    if (!st && !errors::Is(st.error(), ErrNotFound)) {
      if (auto log = rt_.currentLogger())
        log->Warnf("gui: upload record status for %s: %s", name, shownWords(st.error()));
    }
  }
  {
    std::lock_guard lock(job->mu);
    TrackerUploadTrackerState& row = job->states[name];
    row.Task = std::string(api::kUploadTaskClientInjection);
    row.Clients = std::move(answers);
    job->handedAnswers[name] = row.Clients;
    if (failure.empty()) {
      job->handOvers.erase(name);
      row.TaskStatus = std::string(api::kProgressCompleted);
      row.Status = std::string(kUploadTrackerSuccess);
      row.Message = uploadRowWords(UploadRowKind::kUploaded);
      row.Warning.clear();
      row.CanHandToClient = false;
      // Nothing left to mend: the job is as complete as a run without the failure.
      bool warned = false;
      for (const auto& [_, r] : job->states) warned = warned || r.Status == api::kUploadStatusUploadedWithWarnings;
      if (job->failedTrackers.empty() && !warned && job->status == kJobCompletedWithErrors) {
        job->status = std::string(kJobCompleted);
        job->errorMessage.clear();
      }
    } else {
      failure = clientNotTakenWords(failure);
      job->handOvers[name].failure = failure;
      offerHandOver(row);
      row.TaskStatus = std::string(api::kProgressFailed);
      row.Warning = failure;
      row.Message = uploadedWithWarnings(failure);
      job->errorMessage = failure;
    }
  }
  keepClientAnswers(rt_, reader_, *job, {name});
  job->emitSnapshot(ctx);
  return uploads_.snapshot(jobID);
}

// The jobs' cancels from here are the program's: their rows and records say it stopped. A job
// started later (a test's) gets a fresh flag.
void UploadJobController::stopAllUploadJobs() {
  std::shared_ptr<api::ProgramStop> stopping;
  {
    std::lock_guard lock(stopMu_);
    stopping = std::exchange(stop_, std::make_shared<api::ProgramStop>());
  }
  stopping->Raise();
  reader_.stop();
  uploads_.stopAll();
  // A job that ended under the stop may have woken the reader again.
  reader_.stop();
}

std::shared_ptr<const api::ProgramStop> UploadJobController::programStop() {
  std::lock_guard lock(stopMu_);
  return stop_;
}

void UploadJobController::bindMethods(MethodTable& t) {
  t.add("StartTrackerUpload", *this, &UploadJobController::StartTrackerUpload);
  t.add("GetTrackerUploadSnapshot", *this, &UploadJobController::GetTrackerUploadSnapshot);
  t.add("CancelTrackerUpload", *this, &UploadJobController::CancelTrackerUpload);
  t.add("RetryFailedTrackerUpload", *this, &UploadJobController::RetryFailedTrackerUpload);
  t.add("HandTrackerUploadToClient", *this, &UploadJobController::HandTrackerUploadToClient);
  t.add("HandStoredUploadToClient", *this, &UploadJobController::HandStoredUploadToClient);
}

}  // namespace pomex::guiapp::internal
