/*
 * Sends an event's first update at once and holds those that follow too soon. Offer runs on the
 * callers' threads and either sends or stores the update in the event's stream; the timer thread
 * sends held ones as they fall due, and Close sends the rest. All of this happens under mu_, the
 * send callback included, so the callback must not call Offer or Close.
 */
#include "guiapp/progress_throttle.h"

#include <nlohmann/json.hpp>

namespace pomex::guiapp {

ProgressThrottle::ProgressThrottle(Send send, Clock::duration interval, std::function<Clock::time_point()> now)
    : send_(std::move(send)), interval_(interval), now_(std::move(now)) {
  // Started in the body, when every member that run uses has been built.
  timer_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

ProgressThrottle::~ProgressThrottle() { Close(); }

void ProgressThrottle::Offer(std::string_view event, std::string kind, json::Value payload) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  std::string name(event);
  stream& s = streams_[name];
  if (s.pending && s.pending->kind != kind) {
    std::shared_ptr<json::Value> earlier = std::move(s.pending->payload);
    s.pending.reset();
    sendLocked(name, s, *earlier);
  }
  // With a 100 ms interval and a send at 0, an update at 40 is held; one at 100 goes out directly
  // and replaces it if the timer has not sent it yet.
  if (!s.lastSent || now_() - *s.lastSent >= interval_) {
    s.pending.reset();
    sendLocked(name, s, payload);
    return;
  }
  s.pending = held{std::move(kind), std::make_shared<json::Value>(std::move(payload))};
  cv_.notify_all();
}

void ProgressThrottle::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  // Joined without the lock, because run must take mu_ again to leave its wait.
  timer_.request_stop();
  if (timer_.joinable()) timer_.join();
  std::lock_guard lock(mu_);
  flushDueLocked(true);
}

// Sends under the lock: the timer and the callers' threads must not reorder one event's updates.
void ProgressThrottle::sendLocked(const std::string& event, stream& s, const json::Value& payload) {
  s.lastSent = now_();
  if (send_) send_(event, payload);
}

void ProgressThrottle::flushDueLocked(bool all) {
  Clock::time_point now = now_();
  for (auto& [event, s] : streams_) {
    if (!s.pending) continue;
    if (!all && s.lastSent && now - *s.lastSent < interval_) continue;
    std::shared_ptr<json::Value> payload = std::move(s.pending->payload);
    s.pending.reset();
    sendLocked(event, s, *payload);
  }
}

void ProgressThrottle::run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    bool anyPending = false;
    for (const auto& [_, s] : streams_) anyPending |= s.pending.has_value();
    if (!anyPending) {
      cv_.wait(lock, stop, [this] {
        for (const auto& [_, s] : streams_)
          if (s.pending) return true;
        return false;
      });
      continue;
    }
    // Wakes once per interval while something is held; Close sends what remains.
    cv_.wait_for(lock, stop, interval_, [] { return false; });
    if (stop.stop_requested()) break;
    flushDueLocked(false);
  }
}

}  // namespace pomex::guiapp
