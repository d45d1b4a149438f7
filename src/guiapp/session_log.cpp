/*
 * Merges the lines of several loggers into one bounded list under new ids and passes each line on
 * to the live subscribers. A logger's tap calls in while that logger's lock is held and then takes
 * mu_, so code that holds mu_ must not call into a logger; attach lets go of it before SetTap for
 * that reason.
 */
#include "guiapp/session_log_internal.h"

#include <algorithm>
#include <string>

namespace pomex::guiapp::internal {

void SessionLog::attach(const std::shared_ptr<logging::Logger>& logger) {
  if (!logger) return;
  {
    std::lock_guard lock(mu_);
    std::erase_if(attached_, [](const std::weak_ptr<logging::Logger>& w) { return w.expired(); });
    for (const auto& w : attached_)
      if (w.lock() == logger) return;
    attached_.push_back(logger);
  }
  // Weak, so that a logger does not keep the log alive; once the log is gone the tap does nothing.
  std::weak_ptr<SessionLog> self = weak_from_this();
  // The tap runs under the logger's lock, the kept lines first: each logger's lines come in
  // their order, none lost or taken twice.
  logger->SetTap([self](const logging::Entry& e) {
    if (auto log = self.lock()) {
      std::lock_guard lock(log->mu_);
      log->recordLocked(e);
    }
  });
}

void SessionLog::recordLocked(logging::Entry entry) {
  // Replaces the logger's own id, as ids of different loggers could coincide.
  entry.ID = ++nextID_;
  for (auto& [_, queue] : subs_) queue->TryPush(entry);
  lines_.push_back(std::move(entry));
  while (static_cast<int64_t>(lines_.size()) > kSessionLogCap) lines_.pop_front();
}

namespace {

// At most max bytes of message, cut at a character boundary and marked.
std::string cutMessage(const std::string& message, size_t max) {
  if (message.size() <= max) return message;
  // For "abcdé" (6 bytes) and max 5, byte 5 is the second half of "é", so end steps back to 4 and
  // "abcd" is kept.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  return message.substr(0, end) + std::string(kTruncatedLineMarker);
}

}  // namespace

std::vector<logging::Entry> SessionLog::recent(int64_t count) const {
  const int64_t wanted = count <= 0 || count > kMaxRecentLines ? kMaxRecentLines : count;
  std::vector<logging::Entry> out;
  size_t bytes = 0;
  std::lock_guard lock(mu_);
  // Newest first, so that the byte budget leaves out the oldest lines.
  for (auto it = lines_.rbegin(); it != lines_.rend() && static_cast<int64_t>(out.size()) < wanted; ++it) {
    // Counts the cut length: with messages of 16 KiB or more, 4 MiB holds 256 lines.
    const size_t size = std::min(it->Message.size(), kMaxRecentLineBytes);
    if (bytes + size > kMaxRecentBytes) break;
    bytes += size;
    logging::Entry entry;
    entry.ID = it->ID;
    entry.Time = it->Time;
    entry.Level = it->Level;
    entry.Message = cutMessage(it->Message, kMaxRecentLineBytes);
    out.push_back(std::move(entry));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

logging::Logger::Subscription SessionLog::subscribe(int64_t queueSize) {
  if (queueSize <= 0) queueSize = logging::kDefaultSubscriberQueue;
  auto queue = std::make_shared<logging::EntryQueue>(static_cast<size_t>(queueSize));
  std::lock_guard lock(mu_);
  const int64_t id = ++subID_;
  subs_[id] = queue;
  return {id, std::move(queue)};
}

void SessionLog::unsubscribe(int64_t id) {
  std::shared_ptr<logging::EntryQueue> queue;
  {
    std::lock_guard lock(mu_);
    auto it = subs_.find(id);
    if (it == subs_.end()) return;
    queue = std::move(it->second);
    subs_.erase(it);
  }
  queue->Close();
}

}  // namespace pomex::guiapp::internal
