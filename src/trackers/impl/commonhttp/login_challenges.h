// Pending two-factor challenges. One registry is shared by every service instance, so a
// challenge started by one call can be completed by the next, which builds its own service.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace pomex::trackers::impl::commonhttp {

// How long a pending challenge can still be completed.
inline constexpr std::chrono::minutes kChallengeTTL{5};
// Random bytes of an id: 32 characters of URL-safe Base64.
inline constexpr size_t kChallengeIDBytes = 24;

extern const Error ErrNoActiveChallenge;         // "tracker auth: no active manual 2FA challenge"
extern const Error ErrStaleChallenge;            // "tracker auth: stale manual 2FA challenge"
extern const Error ErrChallengeTrackerMismatch;  // "tracker auth: challenge tracker mismatch"

struct Challenge {
  std::string ID;
  std::string TrackerID;
  // Binds the challenge to the tracker's settings when it was opened; may be empty.
  std::string OwnerKey;
  std::chrono::system_clock::time_point CreatedAt;
};

class ChallengeManager {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using IDGenerator = std::function<Result<std::string>()>;
  explicit ChallengeManager(std::chrono::nanoseconds ttl = kChallengeTTL, Clock clock = nullptr,
                            IDGenerator ids = nullptr);

  // Registers a challenge for the tracker and returns its new id; "" when ctx is already done or
  // no id could be made.
  std::string Create(std::string_view trackerID, std::string_view ownerKey = "", const Context* ctx = nullptr);
  // The live challenge of that id (trimmed); ErrNoActiveChallenge when it is gone or expired.
  Result<Challenge> Lookup(std::string_view id);
  // Removes and returns the live challenge when it belongs to trackerID and ownerKey.
  Result<Challenge> Consume(std::string_view id, std::string_view trackerID, std::string_view ownerKey);
  void Remove(std::string_view id);
  void SetClock(Clock clock);

 private:
  std::chrono::system_clock::time_point now() const;
  void cleanupLocked();

  const std::chrono::nanoseconds ttl_;
  mutable std::mutex mu_;
  Clock clock_;
  IDGenerator ids_;
  std::map<std::string, Challenge, std::less<>> entries_;
};

// 24 random bytes in URL-safe Base64 without padding.
Result<std::string> RandomChallengeID();

// The registry every service instance uses.
ChallengeManager& SharedChallenges();

}  // namespace pomex::trackers::impl::commonhttp
