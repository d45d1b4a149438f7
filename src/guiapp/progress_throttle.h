// Rate limiting for progress events sent during one front-end call: torrent hashing and disc
// scans report far more often than a window can redraw, and every event crosses the bridge as
// JSON. Consecutive updates of the same kind are coalesced to at most one per interval; the
// latest held update is always sent, by a timer or when the throttle closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/json.h"

namespace pomex::guiapp {

// At most this many events per second and kind of update reach the front end.
inline constexpr std::chrono::milliseconds kProgressEventInterval{100};

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Send = std::function<void(std::string_view event, const json::Value& payload)>;

  explicit ProgressThrottle(Send send, Clock::duration interval = kProgressEventInterval,
                            std::function<Clock::time_point()> now = &Clock::now);
  ~ProgressThrottle();
  ProgressThrottle(const ProgressThrottle&) = delete;
  ProgressThrottle& operator=(const ProgressThrottle&) = delete;

  // Sends the update at once when the event's last send lies an interval back; otherwise holds
  // it, replacing a held update of the same kind. A held update of another kind is sent first,
  // so the order of kinds is kept. Ignored after Close.
  void Offer(std::string_view event, std::string kind, json::Value payload);
  // Sends every held update and stops the timer.
  void Close();

 private:
  struct held {
    std::string kind;
    std::shared_ptr<json::Value> payload;  // the JSON type is only declared here
  };
  struct stream {
    std::optional<Clock::time_point> lastSent;
    std::optional<held> pending;
  };
  void sendLocked(const std::string& event, stream& s, const json::Value& payload);
  void flushDueLocked(bool all);
  void run(std::stop_token stop);

  Send send_;
  Clock::duration interval_;
  std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::map<std::string, stream> streams_;
  bool closed_ = false;
  std::jthread timer_;
};

}  // namespace pomex::guiapp
