// The leveled logger: sanitised lines to the console (ERROR and WARN to standard error, the rest
// to standard output) and, when file logging is on, to a rotating file under the data root; the
// newest entries kept in memory for the front end and pushed to live subscribers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sync.h"
#include "base/time.h"
#include "logging/level.h"
#include "logging/rotating_writer.h"

namespace pomex::logging {

// Entries kept in memory.
inline constexpr int64_t kBufferCap = 1000;
// A subscriber's queue when it asks for none of its own; entries that find it full are dropped.
inline constexpr int64_t kDefaultSubscriberQueue = 200;
inline constexpr std::string_view kLogsFolderName = "logs";
inline constexpr std::string_view kLogFileName = "pomex.log";

// One recorded log entry.
struct Entry {
  int64_t ID = 0;
  pomex::Time Time;
  std::string Level;  // lower case: "error", "warn", "info", "debug", "trace"
  std::string Message;

  json::Value ToJSON() const;
};

// A byte sink for the console streams.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status Write(std::string_view data) = 0;
  // Waits, within the writer's own bound, for what it has taken to be written.
  virtual void Flush() {}
};

// Console lines waiting to be written; lines that find the backlog full are dropped.
inline constexpr size_t kConsoleBacklogBytes = 256 * 1024;
// A console that takes no line for this long is not waited for at a flush or the end.
inline constexpr std::chrono::milliseconds kConsoleStallTimeout{200};

// A writer over a file descriptor the caller keeps open (standard output, standard error). Write
// never blocks: lines are written in order by a thread of the writer's own, and lines that find
// the backlog full are dropped, with one line "logging: N console lines lost" where they were.
std::shared_ptr<Writer> NewFDWriter(int fd);

using EntryQueue = BoundedQueue<Entry>;

class Logger final : public api::Logger {
 public:
  // A logger with console output only; NewWithLevel adds the file.
  explicit Logger(Level level);
  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The level methods (Tracef ... Errorf) come from api::Logger and format only when the level
  // is emitted.
  bool Enabled(api::LogLevel level) const override { return Emits(static_cast<Level>(level)); }
  void Log(api::LogLevel level, std::string_view message) override { Emit(static_cast<Level>(level), message); }

  bool Emits(Level level) const { return static_cast<int64_t>(level) <= static_cast<int64_t>(level_); }
  // Sanitises an already formatted message, writes its line and records it. Does nothing for a
  // level that is not emitted.
  void Emit(Level level, std::string_view message);

  // The newest count entries, oldest first; all of them for count <= 0 or beyond what is kept.
  std::vector<Entry> Recent(int64_t count) const;

  struct Subscription {
    int64_t id = 0;
    std::shared_ptr<EntryQueue> queue;
  };
  // A live subscriber with a queue of queue_size entries (200 when <= 0). Ids count from 1.
  Subscription Subscribe(int64_t queue_size);
  // Removes the subscriber and closes its queue; unknown ids are ignored.
  void Unsubscribe(int64_t id);

  // Hands tap the entries already kept, oldest first, and then every entry as it is recorded,
  // all under the logger's lock (a tap must not log). A null tap removes it.
  using Tap = std::function<void(const Entry&)>;
  void SetTap(Tap tap);

  // Replaces the console destinations; a null writer leaves that one as it was.
  void SetConsoleOutput(std::shared_ptr<Writer> out, std::shared_ptr<Writer> err);

  // Closes the log file, if any, after waiting (within the console writers' bound) for the
  // console lines. Later lines still reach the console, the buffer and the subscribers.
  // Subscribers stay subscribed.
  Status Close();

  Level level() const { return level_; }

 private:
  friend Result<std::shared_ptr<Logger>> NewWithLevel(std::string_view, bool, int64_t, int64_t,
                                                      std::string_view, std::string_view);
  void Record(Level level, const std::string& message);

  const Level level_;
  mutable std::mutex console_mu_;  // the writer pointers; each writer serialises its own lines
  std::shared_ptr<Writer> console_out_;
  std::shared_ptr<Writer> console_err_;
  std::unique_ptr<RotatingWriter> file_;

  mutable std::mutex mu_;  // guards the fields below
  int64_t next_id_ = 0;
  std::deque<Entry> buffer_;
  std::map<int64_t, std::shared_ptr<EntryQueue>> subs_;
  int64_t sub_id_ = 0;
  Tap tap_;
};

// A logger at the override level when it is not blank, else at level_word. With file logging on
// it also writes <data root>/logs/pomex.log, rotated at max_total_size_mb MiB over max_files
// files; a size or count of zero or less fails.
Result<std::shared_ptr<Logger>> NewWithLevel(std::string_view level_word, bool file_enabled,
                                             int64_t max_total_size_mb, int64_t max_files,
                                             std::string_view db_path, std::string_view level_override);

// The live log file of a database path; the logs folder is created.
Result<std::string> LogPath(std::string_view db_path);

}  // namespace pomex::logging
