#include "trackerauth/challenges.h"


#include <array>
#include <cstdint>

#include "base/format.h"
#include "base/random.h"

namespace pomex::trackerauth {

namespace {
// Bytes of randomness in a challenge id (hex-encoded, so twice as many characters).
constexpr size_t kChallengeIDBytes = 16;

std::string newChallengeID() {
  auto id = random::Hex(kChallengeIDBytes);
  // No secure randomness: fall back on the clock, which still keeps ids apart.
  if (!id) return Sprintf("%d", static_cast<int64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return *id;
}
}  // namespace

const Error ErrNoActiveChallenge = errors::New("tracker auth: no active manual 2FA challenge");
const Error ErrStaleChallenge = errors::New("tracker auth: stale manual 2FA challenge");

ChallengeManager::ChallengeManager(std::chrono::nanoseconds ttl, Clock clock) : ttl_(ttl), clock_(std::move(clock)) {}

std::chrono::system_clock::time_point ChallengeManager::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void ChallengeManager::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

std::string ChallengeManager::Create(std::string_view trackerID) {
  std::lock_guard lock(mu_);
  const auto created = now();
  // Drop what can no longer be completed so the table does not grow without end.
  std::erase_if(entries_, [&](const auto& e) { return created - e.second.CreatedAt >= ttl_; });
  std::string id = newChallengeID();
  while (entries_.contains(id)) id = newChallengeID();
  entries_[id] = Challenge{id, std::string(trackerID), created};
  return id;
}

Result<Challenge> ChallengeManager::Lookup(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return Unexpected(ErrNoActiveChallenge);
  if (now() - it->second.CreatedAt >= ttl_) {
    entries_.erase(it);
    return Unexpected(ErrStaleChallenge);
  }
  return it->second;
}

void ChallengeManager::Remove(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(id);
  if (it != entries_.end()) entries_.erase(it);
}

ChallengeManager& SharedChallenges() {
  static ChallengeManager* shared = new ChallengeManager();  // never destroyed: used until exit
  return *shared;
}

}  // namespace pomex::trackerauth
