// Pending two-factor challenges. One registry is shared by every service instance, so a
// challenge started by one call can be completed by the next, which builds its own service.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::trackerauth {

// How long a pending challenge can still be completed.
inline constexpr std::chrono::minutes kChallengeTTL{5};

extern const Error ErrNoActiveChallenge;  // "tracker auth: no active manual 2FA challenge"
extern const Error ErrStaleChallenge;     // "tracker auth: stale manual 2FA challenge"

struct Challenge {
  std::string ID;
  std::string TrackerID;
  std::chrono::system_clock::time_point CreatedAt;
};

class ChallengeManager {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit ChallengeManager(std::chrono::nanoseconds ttl = kChallengeTTL, Clock clock = nullptr);

  // Registers a challenge for the tracker and returns its new id.
  std::string Create(std::string_view trackerID);
  // The live challenge of that id. A stale one is removed and reported as stale.
  Result<Challenge> Lookup(std::string_view id);
  void Remove(std::string_view id);
  void SetClock(Clock clock);

 private:
  std::chrono::system_clock::time_point now() const;

  const std::chrono::nanoseconds ttl_;
  mutable std::mutex mu_;
  Clock clock_;
  std::map<std::string, Challenge, std::less<>> entries_;
};

// The registry every service instance uses.
ChallengeManager& SharedChallenges();

}  // namespace pomex::trackerauth
