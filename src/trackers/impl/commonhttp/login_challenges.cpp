#include "trackers/impl/commonhttp/login_challenges.h"

#include "authmaterial/crypto.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::trackers::impl::commonhttp {

const Error ErrNoActiveChallenge = errors::New("tracker auth: no active manual 2FA challenge");
const Error ErrStaleChallenge = errors::New("tracker auth: stale manual 2FA challenge");
const Error ErrChallengeTrackerMismatch = errors::New("tracker auth: challenge tracker mismatch");

Result<std::string> RandomChallengeID() {
  auto bytes = authmaterial::RandomBytes(kChallengeIDBytes);
  if (!bytes) return Unexpected(Errorf("tracker auth: generate challenge id: %w", bytes.error()));
  return authmaterial::Base64Encode(*bytes, /*url=*/true, /*pad=*/false);
}

ChallengeManager::ChallengeManager(std::chrono::nanoseconds ttl, Clock clock, IDGenerator ids)
    : ttl_(ttl), clock_(std::move(clock)), ids_(std::move(ids)) {}

std::chrono::system_clock::time_point ChallengeManager::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void ChallengeManager::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

// A challenge lives while its expiry lies strictly in the future.
void ChallengeManager::cleanupLocked() {
  const auto t = now();
  std::erase_if(entries_, [&](const auto& e) { return e.second.CreatedAt + ttl_ <= t; });
}

std::string ChallengeManager::Create(std::string_view trackerID, std::string_view ownerKey, const Context* ctx) {
  if (ctx != nullptr && ctx->Done()) return "";
  std::lock_guard lock(mu_);
  cleanupLocked();
  auto id = ids_ ? ids_() : RandomChallengeID();
  if (!id || id->empty()) return "";
  entries_[*id] = Challenge{*id, NormalizeTrackerID(trackerID), std::string(strings::TrimSpace(ownerKey)), now()};
  return *id;
}

Result<Challenge> ChallengeManager::Lookup(std::string_view id) {
  std::lock_guard lock(mu_);
  cleanupLocked();
  auto it = entries_.find(strings::TrimSpace(id));
  if (it == entries_.end()) return Unexpected(ErrNoActiveChallenge);
  return it->second;
}

Result<Challenge> ChallengeManager::Consume(std::string_view id, std::string_view trackerID,
                                            std::string_view ownerKey) {
  std::lock_guard lock(mu_);
  cleanupLocked();
  auto it = entries_.find(strings::TrimSpace(id));
  if (it == entries_.end()) return Unexpected(ErrNoActiveChallenge);
  if (!strings::EqualFold(strings::TrimSpace(it->second.TrackerID), strings::TrimSpace(trackerID))) {
    return Unexpected(ErrChallengeTrackerMismatch);
  }
  if (it->second.OwnerKey != strings::TrimSpace(ownerKey)) return Unexpected(ErrStaleChallenge);
  Challenge out = it->second;
  entries_.erase(it);
  return out;
}

void ChallengeManager::Remove(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(strings::TrimSpace(id));
  if (it != entries_.end()) entries_.erase(it);
}

ChallengeManager& SharedChallenges() {
  static ChallengeManager* shared = new ChallengeManager();  // never destroyed: used until exit
  return *shared;
}

}  // namespace pomex::trackers::impl::commonhttp
