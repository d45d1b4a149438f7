/*
 * Runs background jobs from filing to removal and paces the snapshot events they send. A started
 * job is put in the table, announced with a first event, and then run by a task that afterwards
 * begins its retention. Progress updates pass through a throttle that drops them or leaves them to
 * a flusher thread living as long as the body runs. Finished jobs leave by count when the table
 * makes room, or by age when it is next read. An exception from a task becomes a failed status, a
 * warning and an event.
 */
#include "guiapp/job_table_internal.h"


#include <algorithm>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/format.h"
#include "base/random.h"
#include "base/strings.h"
#include "redaction/redaction.h"

namespace pomex::guiapp::internal {

std::string randomJobID() { return random::TimeID(); }

std::string jobTimeText(const Time& t) { return t.IsZero() ? std::string() : t.UTC().FormatRFC3339(); }

// Redaction comes before the blank check, so a fault that trims to nothing gives the bare prefix.
// Prefix "core close panicked" with redacted text "boom" gives "core close panicked: boom".
std::string trackerUploadPanicMessage(std::string_view prefix, std::string_view fault) {
  std::string text(strings::TrimSpace(redaction::RedactValue(fault)));
  if (text.empty()) return std::string(prefix);
  return Sprintf("%s: %s", prefix, text);
}

Status closeTrackerUploadResource(std::string_view name, const std::function<Status()>& close) {
  if (!close) return OkStatus();
  // Exceptions become error results here, so a throwing core close does not keep closeRunResources
  // from closing the logger.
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

// ---- RunJob ----

Time RunJob::now() const { return kind_->now ? kind_->now().UTC() : Time::Now().UTC(); }

void RunJob::cancelRun() {
  std::optional<CancelFunc> fn;
  {
    std::lock_guard lock(mu);
    // Copied, not moved out, so a repeated call cancels again until the field is cleared.
    fn = cancel;
  }
  if (fn) (*fn)();
}

Status RunJob::closeResources() {
  Status out = OkStatus();
  cleanupOnce_.Do([&] {
    std::shared_ptr<api::Core> c;
    std::shared_ptr<logging::Logger> l;
    {
      std::lock_guard lock(mu);
      // Emptying the fields under the lock lets the closing run outside it, and a later reader
      // finds null instead of a closed core.
      c = std::exchange(core, nullptr);
      l = std::exchange(logger, nullptr);
    }
    out = closeRunResources(c, l);
  });
  return out;
}

void RunJob::emitSnapshot(const Context& eventCtx) {
  std::unique_lock lock(mu);
  if (!eventsReady_) return;
  if (kind_->throttle.statusEventsRestart) lastEmit_ = now();
  sendLocked(eventCtx, lock);
}

// Needs mu held and may return with it released. With a 250 ms interval and the last event at 1000
// ms, an update at 1100 is held or dropped, and one at 1250 goes out at once.
void RunJob::progressEventLocked(const Context& eventCtx, std::unique_lock<std::mutex>& lock) {
  const SnapshotThrottle& throttle = kind_->throttle;
  if (throttle.interval > Duration::zero()) {
    Time at = now();
    if (!lastEmit_.IsZero() && at.Sub(lastEmit_) < throttle.interval) {
      if (throttle.holdLatest) {
        // Only a flag is kept, not a payload: several held updates collapse into one event showing
        // the state at sending time.
        emitPending_ = true;
        lock.unlock();
        flushCv_.notify_all();
      }
      return;
    }
    lastEmit_ = at;
    // This snapshot already includes the held change, so the flusher has nothing left to send.
    emitPending_ = false;
  }
  sendLocked(eventCtx, lock);
}

// Returns with the lock still held when events are off or the snapshot throws, and released once
// the payload is built. Callers that go on using the lock must check which.
void RunJob::sendLocked(const Context& eventCtx, std::unique_lock<std::mutex>& lock) {
  // A failed event must not end the job.
  try {
    if (!eventsReady_ || !kind_->emit) return;
    json::Value payload = snapshotJSONLocked();
    std::string name = kind_->eventPrefix + id;
    lock.unlock();
    kind_->emit(eventCtx, name, payload);
  } catch (...) {
  }
}

void RunJob::flushHeldEvents(const Context& eventCtx, std::stop_token stop) {
  const Duration interval = kind_->throttle.interval;
  std::unique_lock lock(mu);
  while (!stop.stop_requested()) {
    if (!emitPending_ || isTerminalLocked()) {
      // Once the job is terminal a held update is left unsent, and the thread sleeps here until it
      // is told to stop.
      flushCv_.wait(lock, stop, [&] { return emitPending_ && !isTerminalLocked(); });
      continue;
    }
    Duration waited = now().Sub(lastEmit_);
    if (waited < interval) {
      // The false predicate means a notification cannot shorten the pause; only the timeout or a
      // stop request ends it. With a 250 ms interval and 100 ms gone it sleeps 150. The cap at one
      // interval matters when the clock steps back and waited turns negative. The loop then checks
      // again, since another event may have cleared the flag meanwhile.
      flushCv_.wait_for(lock, stop, std::min(interval - waited, interval), [] { return false; });
      continue;
    }
    emitPending_ = false;
    lastEmit_ = now();
    sendLocked(eventCtx, lock);
    if (!lock.owns_lock()) lock.lock();
  }
}

// ---- JobTableBase ----

Time JobTableBase::now() const { return kind_->now ? kind_->now().UTC() : Time::Now().UTC(); }

std::string JobTableBase::start(const std::shared_ptr<RunJob>& job, const Context& eventCtx, Body body) {
  auto [jobCtx, cancel] = WithCancel(eventCtx);
  std::string id = randomJobID();
  {
    std::lock_guard lock(job->mu);
    job->id = id;
    job->cancel = cancel;
    // Asked once and kept, so a job started before events are on stays silent for its whole run.
    job->eventsReady_ = kind_->eventsOn && kind_->eventsOn();
  }
  // The task waits for the first event, which is sent outside the table lock, so the front end
  // never sees a later status first.
  auto firstSent = std::make_shared<Event>();
  {
    std::lock_guard lock(mu_);
    jobs_[id] = job;
    pruneFinishedLocked();
    running_.fetch_add(1);
    tasks_.Go([this, job, jobCtx = jobCtx, cancel = cancel, eventCtx, body = std::move(body), firstSent] {
      // The destructor lowers the count even when the body throws.
      struct leaving {
        std::atomic<int64_t>& n;
        ~leaving() { n.fetch_sub(1); }
      } counted{running_};
      firstSent->Wait();
      {
        // Leaving this block stops and joins the flusher, so no held event can follow the
        // retirement below.
        std::jthread flusher;
        if (kind_->throttle.holdLatest && kind_->throttle.interval > Duration::zero()) {
          flusher = std::jthread([job, eventCtx](std::stop_token stop) { job->flushHeldEvents(eventCtx, stop); });
        }
        body(jobCtx, eventCtx);
      }
      bool finished = false;
      {
        // The job's lock is released before retire, which takes the table's lock first and the
        // job's second.
        std::lock_guard lock(job->mu);
        finished = job->isTerminalLocked();
      }
      if (finished) retire(job);
      cancel();
    }, [this, job, eventCtx, cancel = cancel](const Error& fault) {
      // The job is failed before anything here can throw; the context is let go whatever follows.
      (void)RunCatchingFault([&] { failAfterFault(job, eventCtx, fault); });
      cancel();
    });
  }
  job->emitSnapshot(eventCtx);
  firstSent->Set();
  return id;
}

std::shared_ptr<RunJob> JobTableBase::find(const std::string& id) {
  if (id.empty()) return nullptr;
  std::lock_guard lock(mu_);
  // Expiring first means a job past its retention is not found, even if nothing has read the table
  // since.
  expireLocked();
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<RunJob>> JobTableBase::filed() {
  std::vector<std::shared_ptr<RunJob>> out;
  std::lock_guard lock(mu_);
  expireLocked();
  for (const auto& [_, job] : jobs_) out.push_back(job);
  return out;
}

Result<std::shared_ptr<RunJob>> JobTableBase::findByID(std::string_view id) {
  std::string trimmed(strings::TrimSpace(id));
  // Without a blank-id error, a blank id goes on to find, which returns null for it, and so ends
  // as not found.
  if (trimmed.empty() && kind_->blankID) return Unexpected(kind_->blankID);
  std::shared_ptr<RunJob> job = find(trimmed);
  if (!job) return Unexpected(kind_->notFound ? kind_->notFound : errors::New("job not found"));
  return job;
}

void JobTableBase::stopAll() {
  std::vector<std::shared_ptr<RunJob>> jobs;
  {
    // Only the copying happens under the table's lock. Finishing tasks need that lock in retire,
    // so holding it through the wait would deadlock.
    std::lock_guard lock(mu_);
    for (const auto& [_, job] : jobs_) jobs.push_back(job);
  }
  for (const auto& job : jobs) job->cancelRun();
  // The shut-down waits for every task and ends whatever a task's fault was: each job says its own.
  if (Status waited = RunCatchingFault([&] { tasks_.Wait(); }); !waited && kind_->warn) {
    std::string line = Sprintf("gui: jobs %s: %s", kind_->eventPrefix,
                               trackerUploadPanicMessage("stopped past a fault", waited.error().Message()));
    (void)RunCatchingFault([&] { kind_->warn(line); });
  }
  // Closing comes after the wait, because a running body may still be using its core and logger.
  for (const auto& job : jobs) (void)job->closeResources();
  if (!kind_->dropAllOnStop) return;
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<RunJob>> left;
  // Copied again because deleteLocked erases from the map being walked.
  for (const auto& [_, job] : jobs_) left.push_back(job);
  for (const auto& job : left) deleteLocked(job);
}

void JobTableBase::failAfterFault(const std::shared_ptr<RunJob>& job, const Context& eventCtx, const Error& fault) {
  const std::string message = trackerUploadPanicMessage("job failed", fault.Message());
  std::string id;
  {
    std::lock_guard lock(job->mu);
    id = job->id;
    // A job that had already ended before the exception keeps its status, message and finish time;
    // the fault is still logged.
    if (!job->isTerminalLocked()) {
      job->status = std::string(kJobFailed);
      job->errorMessage = message;
      job->finishedAt = job->now();
    }
    job->cancel.reset();
  }
  if (kind_->warn) kind_->warn(Sprintf("gui: job %s%s: %s", kind_->eventPrefix, id, message));
  job->emitSnapshot(eventCtx);
  retire(job);
}

// After a job's final event: the table makes room, then the job's own retention starts.
void JobTableBase::retire(const std::shared_ptr<RunJob>& job) {
  std::lock_guard lock(mu_);
  if (!holdsLocked(job)) return;
  pruneFinishedLocked();
  // The pruning above may have removed this very job, so its place is checked again.
  if (!holdsLocked(job) || kind_->retention <= Duration::zero()) return;
  std::lock_guard jobLock(job->mu);
  // Counted from the end of the run, which the final event has just reported.
  job->retainUntil_ = job->finishedAt.Add(kind_->retention);
}

bool JobTableBase::holdsLocked(const std::shared_ptr<RunJob>& job) const {
  auto it = jobs_.find(job->id);
  // Compares the object as well as the id, so another record filed under the same id is not taken
  // for this one.
  return it != jobs_.end() && it->second == job;
}

void JobTableBase::pruneFinishedLocked() {
  const size_t limit = kind_->finishedLimit;
  if (limit == 0) return;
  // Finish times are copied out under each job's lock, so sorting needs no locks.
  std::vector<std::pair<Time, std::shared_ptr<RunJob>>> finished;
  for (const auto& [_, job] : jobs_) {
    std::lock_guard lock(job->mu);
    if (job->isTerminalLocked()) finished.emplace_back(job->finishedAt, job);
  }
  if (finished.size() <= limit) return;
  std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // With a limit of 3 and five finished jobs, i takes 0 and 1, and the two that finished earliest
  // go.
  for (size_t i = 0; i + limit < finished.size(); ++i) deleteLocked(finished[i].second);
}

// Finished jobs whose retention has run out leave the table when it is next read.
void JobTableBase::expireLocked() {
  if (kind_->retention <= Duration::zero()) return;
  Time at = now();
  // Collected first because deleteLocked erases from the map and locks the job's mutex, which the
  // loop is still holding.
  std::vector<std::shared_ptr<RunJob>> expired;
  for (const auto& [_, job] : jobs_) {
    std::lock_guard lock(job->mu);
    if (!job->retainUntil_.IsZero() && !at.Before(job->retainUntil_) && job->isTerminalLocked()) expired.push_back(job);
  }
  for (const auto& job : expired) deleteLocked(job);
}

// Needs the table's lock held and the job's lock free. Callers that still hold the pointer keep a
// valid record; only the table lets go of it.
void JobTableBase::deleteLocked(const std::shared_ptr<RunJob>& job) {
  if (holdsLocked(job)) jobs_.erase(job->id);
  std::lock_guard lock(job->mu);
  job->retainUntil_ = Time();
}

}  // namespace pomex::guiapp::internal
