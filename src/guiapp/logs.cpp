// The log-stream controller and the log methods of the application object.
#include "guiapp/logs_internal.h"

#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "guiapp/job_table_internal.h"
#include "base/error.h"

namespace pomex::guiapp::internal {

namespace {
const Error kErrLoggerNotInitialized = errors::New("logger not initialized");

// Pairs a context with the function that cancels it. It is rooted in the background context, so a
// stream's stop signal fires through its own cancel function and not when the runtime context
// ends.
std::shared_ptr<std::pair<Context, CancelFunc>> newStopSignal() {
  return std::make_shared<std::pair<Context, CancelFunc>>(WithCancel(Context::Background()));
}
}  // namespace

// Streams take their ids as jobs do.
std::string randomLogStreamID() { return randomJobID(); }

// Trims each pattern, drops blank ones and keeps the first of any duplicates, in the order given:
// {" a ", "b", "a", ""} becomes {"a", "b"}. Case matters.
std::vector<std::string> normalizePatterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& p : patterns) {
    std::string trimmed(strings::TrimSpace(p));
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

// Whether or not a file is kept: the screen says where it is, or where it would be.
Result<std::string> LogStreamController::GetLogPath() {
  config::Config cfg = rt_.currentConfig();
  Result<std::string> path = logging::LogPath(cfg.MainSettings.DBPath);
  if (!path) return Unexpected(wrapGUIError(path.error()));
  return path;
}

// The logger is only checked for presence; the entries come from the session log.
Result<std::vector<logging::Entry>> LogStreamController::GetRecentLogs(int64_t limit) {
  std::shared_ptr<logging::Logger> logger = rt_.currentLogger();
  if (!logger) return Unexpected(kErrLoggerNotInitialized);
  return rt_.sessionLog().recent(limit);
}

// Holds the lock from registration until the task is launched, so a stop cannot meet a half-built
// stream. The event name is the fixed prefix followed by the returned id, and entries may be sent
// before the caller has that id.
Result<std::string> LogStreamController::StartLogStream() {
  if (!rt_.currentLogger()) return Unexpected(kErrLoggerNotInitialized);
  std::lock_guard lock(streamMu_);
  auto stream = std::make_shared<logStreamSession>();
  stream->id = randomLogStreamID();
  stream->eventName = std::string(kLogStreamEventPrefix) + stream->id;
  stream->stop = newStopSignal();
  stream->done = std::make_shared<Event>();
  streams_[stream->id] = stream;
  startStreamLocked(rt_.runtimeContext(), stream);
  return stream->id;
}

// The caller holds streamMu_. The logger is looked up again, since it may have gone since the
// caller's check; without one the stream is marked done and no task starts.
void LogStreamController::startStreamLocked(const Context& ctx, const std::shared_ptr<logStreamSession>& stream) {
  if (!stream) return;
  std::shared_ptr<logging::Logger> logger = rt_.currentLogger();
  if (!logger) {
    stream->done->Set();
    return;
  }
  SessionLog& log = rt_.sessionLog();
  // Subscribes before the task is launched, so entries logged while the task is still starting
  // reach the queue.
  logging::Logger::Subscription sub = log.subscribe(kLogStreamQueueSize);
  stream->subID = sub.id;
  // The task holds its own copies of the record's signals.
  Context stop = stream->stop->first;
  // StopLogStream may erase the stream from the map while its task still runs, so the task must
  // not depend on that entry. It does use this object and the session log by reference, and both
  // must outlive it.
  std::shared_ptr<Event> done = stream->done;
  std::string eventName = stream->eventName;
  streamWG_.Go([this, ctx, stop, done, eventName, &log, sub] {
    for (;;) {
      // Waits for an entry, the closing of the queue or the stop signal, whichever comes first.
      std::optional<logging::Entry> entry = sub.queue->Pop(stop);
      // A stop wins over entries still waiting: nothing is sent once it is asked for.
      if (stop.Done()) {
        log.unsubscribe(sub.id);
        break;
      }
      if (!entry) break;  // the queue was closed
      rt_.emit(ctx, eventName, entry->ToJSON());
    }
    done->Set();
  }, [&log, sub, done](const Error&) {
    // A stream that broke sends nothing more, and is done; the program goes on.
    log.unsubscribe(sub.id);
    done->Set();
  });
}

// Only signals the stop and does not wait; the task unsubscribes and sets done by itself. The
// caller holds streamMu_.
void LogStreamController::stopStreamLocked(const std::shared_ptr<logStreamSession>& stream) {
  if (stream && stream->stop) stream->stop->second();
}

// An unknown or already stopped id also gets an OK status. An event being sent at that moment may
// still arrive after the return.
Status LogStreamController::StopLogStream(const std::string& id) {
  std::lock_guard lock(streamMu_);
  auto it = streams_.find(id);
  if (it != streams_.end()) {
    stopStreamLocked(it->second);
    streams_.erase(it);
  }
  return OkStatus();
}

void LogStreamController::stopAllLogStreams() {
  std::lock_guard lock(streamMu_);
  for (auto& [_, stream] : streams_) stopStreamLocked(stream);
  streams_.clear();
}

LogStreamController::~LogStreamController() { stopAllLogStreams(); }

// Copies the ids under the lock, so the list may be out of date once the caller has it.
std::vector<std::string> LogStreamController::logStreamIDs() const {
  std::lock_guard lock(streamMu_);
  std::vector<std::string> ids;
  for (const auto& [id, _] : streams_) ids.push_back(id);
  return ids;
}

// A section that was never saved means no exclusions, not an error. Patterns are normalized on
// reading as well as on saving, so a section stored in another way still comes back trimmed and
// without duplicates.
Result<std::vector<std::string>> LogStreamController::GetLogExclusions() {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return Unexpected(errConfigRepoNotInitialized());
  json::Value stored;
  Status loaded = repo->LoadConfigSection(rt_.runtimeContext(), std::string(kLogExclusionsSection), stored);
  if (!loaded) {
    if (errors::Is(loaded.error(), ErrNotFound)) return std::vector<std::string>{};
    return Unexpected(wrapGUIError(loaded.error()));
  }
  std::vector<std::string> patterns;
  // A stored value that is not an object is read as an empty list.
  if (stored.is_object()) {
    Status read = json::ReadInto(stored, "patterns", patterns);
    if (!read) return Unexpected(wrapGUIError(read.error()));
  }
  return normalizePatterns(patterns);
}

// Builds the section afresh from the given patterns instead of adding to the stored ones. An empty
// list is saved as an empty array, which is how exclusions are cleared.
Status LogStreamController::UpdateLogExclusions(const std::vector<std::string>& patterns) {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return Unexpected(errConfigRepoNotInitialized());
  json::Value section = json::Value::object();
  section["patterns"] = normalizePatterns(patterns);
  Status saved = repo->SaveConfigSection(rt_.runtimeContext(), std::string(kLogExclusionsSection), section);
  if (!saved) return Unexpected(wrapGUIError(saved.error()));
  return OkStatus();
}

// Registered without the zero-on-error option that the login methods use. Stopping all streams and
// listing their ids are not offered to the front end.
void LogStreamController::bindMethods(MethodTable& t) {
  t.add("GetLogPath", *this, &LogStreamController::GetLogPath);
  t.add("GetRecentLogs", *this, &LogStreamController::GetRecentLogs);
  t.add("StartLogStream", *this, &LogStreamController::StartLogStream);
  t.add("StopLogStream", *this, &LogStreamController::StopLogStream);
  t.add("GetLogExclusions", *this, &LogStreamController::GetLogExclusions);
  t.add("UpdateLogExclusions", *this, &LogStreamController::UpdateLogExclusions);
}

}  // namespace pomex::guiapp::internal
