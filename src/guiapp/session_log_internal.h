// The log of the whole session as the log screen shows it: every line of every logger the program
// used (the main logger, the one each settings save swaps in, and each background run's), in the
// order they were written, under ids that only grow.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "logging/logger.h"

namespace pomex::guiapp::internal {

// Lines kept in memory; older ones remain in the log file when there is one.
inline constexpr int64_t kSessionLogCap = 10000;
// What one read of the recent lines copies at most, so that no caller holds the log (and every
// logger writing into it) or a bridge thread for long: as many lines as a logger keeps, each
// message cut to kMaxRecentLineBytes, and older lines left out past kMaxRecentBytes in all.
inline constexpr int64_t kMaxRecentLines = logging::kBufferCap;
inline constexpr size_t kMaxRecentLineBytes = size_t{16} << 10;
inline constexpr size_t kMaxRecentBytes = size_t{4} << 20;
// Ends a message that was cut.
inline constexpr std::string_view kTruncatedLineMarker = "...[truncated]";

class SessionLog : public std::enable_shared_from_this<SessionLog> {
 public:
  // Takes the logger's kept lines and every later one. Attaching a logger twice does nothing.
  void attach(const std::shared_ptr<logging::Logger>& logger);

  // The newest count lines, oldest first; for count <= 0 as many as one read returns. Bounded by
  // kMaxRecentLines and kMaxRecentBytes, long messages cut.
  std::vector<logging::Entry> recent(int64_t count) const;
  // A live subscriber, as a logger's (queue of queueSize, 200 when <= 0; lines that find it full
  // are dropped).
  logging::Logger::Subscription subscribe(int64_t queueSize);
  void unsubscribe(int64_t id);

 private:
  void recordLocked(logging::Entry entry);

  mutable std::mutex mu_;
  int64_t nextID_ = 0;
  std::deque<logging::Entry> lines_;
  std::map<int64_t, std::shared_ptr<logging::EntryQueue>> subs_;
  int64_t subID_ = 0;
  std::vector<std::weak_ptr<logging::Logger>> attached_;
};

}  // namespace pomex::guiapp::internal
