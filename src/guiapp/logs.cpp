#include <openssl/rand.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "guiapp/app.h"
#include "guiapp/internal.h"
#include "base/error.h"

namespace pomex::guiapp {

namespace {
const Error kErrLoggerNotInitialized = errors::New("logger not initialized");
const Error kErrConfigRepoNotInitialized = errors::New("config repository not initialized");

std::shared_ptr<std::pair<Context, CancelFunc>> newStopSignal() {
  return std::make_shared<std::pair<Context, CancelFunc>>(WithCancel(Context::Background()));
}
}  // namespace

std::string randomLogStreamID() {
  int64_t nanos = Time::Now().UnixNano();
  uint64_t r = 0;
  // Uniform below 2^64-1: redraw the one excluded value.
  for (;;) {
    unsigned char buf[sizeof r];
    if (RAND_bytes(buf, sizeof buf) != 1) return Sprintf("%d", nanos);
    std::memcpy(&r, buf, sizeof r);
    if (r != UINT64_MAX) break;
  }
  return Sprintf("%d-%x", nanos, r);
}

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

Result<std::string> App::GetLogPath() {
  Result<std::string> path = logging::LogPath(currentConfig().MainSettings.DBPath);
  if (!path) return Unexpected(wrapGUIError(path.error()));
  return path;
}

Result<std::vector<logging::Entry>> App::GetRecentLogs(int64_t limit) {
  std::shared_ptr<logging::Logger> logger = currentLogger();
  if (!logger) return Unexpected(kErrLoggerNotInitialized);
  return logger->Recent(limit);
}

Result<std::string> App::StartLogStream() {
  if (!currentLogger()) return Unexpected(kErrLoggerNotInitialized);
  std::lock_guard lock(streamMu_);
  auto stream = std::make_shared<logStreamSession>();
  stream->id = randomLogStreamID();
  stream->eventName = std::string(kLogStreamEventPrefix) + stream->id;
  stream->stop = newStopSignal();
  stream->done = std::make_shared<Event>();
  streams_[stream->id] = stream;
  startStreamLocked(runtimeContext(), stream);
  return stream->id;
}

void App::startStreamLocked(const Context& ctx, const std::shared_ptr<logStreamSession>& stream) {
  if (!stream) return;
  std::shared_ptr<logging::Logger> logger = currentLogger();
  if (!logger) {
    stream->done->Set();
    return;
  }
  logging::Logger::Subscription sub = logger->Subscribe(kLogStreamQueueSize);
  stream->logger = logger;
  stream->subID = sub.id;
  // The task holds its own copies: a rebind replaces the record's signals.
  Context stop = stream->stop->first;
  std::shared_ptr<Event> done = stream->done;
  std::string eventName = stream->eventName;
  streamWG_.Go([this, ctx, stop, done, eventName, logger, sub] {
    for (;;) {
      std::optional<logging::Entry> entry = sub.queue->Pop(stop);
      // A stop wins over entries still waiting: nothing is sent once it is asked for.
      if (stop.Done()) {
        logger->Unsubscribe(sub.id);
        break;
      }
      if (!entry) break;  // the logger closed the queue
      emit(ctx, eventName, entry->ToJSON());
    }
    done->Set();
  });
}

void App::stopStreamLocked(const std::shared_ptr<logStreamSession>& stream) {
  if (stream && stream->stop) stream->stop->second();
}

Status App::StopLogStream(const std::string& id) {
  std::lock_guard lock(streamMu_);
  auto it = streams_.find(id);
  if (it != streams_.end()) {
    stopStreamLocked(it->second);
    streams_.erase(it);
  }
  return OkStatus();
}

void App::stopAllLogStreams() {
  std::lock_guard lock(streamMu_);
  for (auto& [_, stream] : streams_) stopStreamLocked(stream);
  streams_.clear();
}

void App::rebindLogStreams(const Context& ctx, const std::shared_ptr<logging::Logger>& oldLogger,
                           const std::shared_ptr<logging::Logger>& newLogger) {
  if (oldLogger == newLogger) return;
  struct stoppedStream {
    std::shared_ptr<logStreamSession> stream;
    std::shared_ptr<Event> done;
  };
  std::vector<stoppedStream> stopped;
  {
    std::lock_guard lock(streamMu_);
    for (auto& [_, stream] : streams_) {
      stopped.push_back({stream, stream->done});
      stopStreamLocked(stream);
    }
  }
  for (const stoppedStream& s : stopped) s.done->Wait();
  std::lock_guard lock(streamMu_);
  for (const stoppedStream& s : stopped) {
    auto it = streams_.find(s.stream->id);
    if (it == streams_.end() || it->second != s.stream) continue;
    s.stream->stop = newStopSignal();
    s.stream->done = std::make_shared<Event>();
    startStreamLocked(ctx, s.stream);
  }
}

std::vector<std::string> App::logStreamIDs() const {
  std::lock_guard lock(streamMu_);
  std::vector<std::string> ids;
  for (const auto& [id, _] : streams_) ids.push_back(id);
  return ids;
}

Result<std::vector<std::string>> App::GetLogExclusions() {
  if (!repo_) return Unexpected(kErrConfigRepoNotInitialized);
  json::Value stored;
  Status loaded = repo_->LoadConfigSection(runtimeContext(), std::string(kLogExclusionsSection), stored);
  if (!loaded) {
    if (errors::Is(loaded.error(), ErrNotFound)) return std::vector<std::string>{};
    return Unexpected(wrapGUIError(loaded.error()));
  }
  std::vector<std::string> patterns;
  if (stored.is_object()) {
    Status read = json::ReadInto(stored, "patterns", patterns);
    if (!read) return Unexpected(wrapGUIError(read.error()));
  }
  return normalizePatterns(patterns);
}

Status App::UpdateLogExclusions(const std::vector<std::string>& patterns) {
  if (!repo_) return Unexpected(kErrConfigRepoNotInitialized);
  json::Value section = json::Value::object();
  section["patterns"] = normalizePatterns(patterns);
  Status saved = repo_->SaveConfigSection(runtimeContext(), std::string(kLogExclusionsSection), section);
  if (!saved) return Unexpected(wrapGUIError(saved.error()));
  return OkStatus();
}

}  // namespace pomex::guiapp
