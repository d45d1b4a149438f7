// The log of the whole session as the log screen shows it: every line of every logger the program
// used (the main logger, the one each settings save swaps in, and each background run's), in the
// order they were written, under ids that only grow.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "logging/logger.h"

namespace pomex::guiapp::internal {

// Lines kept in memory; older ones remain in the log file when there is one.
inline constexpr int64_t kSessionLogCap = 10000;

class SessionLog : public std::enable_shared_from_this<SessionLog> {
 public:
  // Takes the logger's kept lines and every later one. Attaching a logger twice does nothing.
  void attach(const std::shared_ptr<logging::Logger>& logger);

  // The newest count lines, oldest first; all of them for count <= 0.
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
