// The backend that reaches the tracker sites through the auth adapters and keeps cookies and
// auth state in the encrypted stores of the database.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "api/logger.h"
#include "config/config.h"
#include "trackers/trackerauth/adapters.h"
#include "trackers/trackerauth/backend.h"
#include "trackers/trackerauth/challenges.h"
#include "trackers/trackerauth/service.h"

namespace pomex::trackerauth {

struct BackendOptions {
  // Unset: DefaultAdapters().
  std::optional<AdapterTable> adapters;
  // Unset: SharedChallenges().
  ChallengeManager* challenges = nullptr;
  // Unset: the system clock.
  std::function<std::chrono::system_clock::time_point()> now;
  // Runs after a successful deletion.
  std::function<void()> afterDeleteCleanup;
};

std::shared_ptr<Backend> NewBackend(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                    BackendOptions options = {});
// The service over NewBackend, as the composition root builds it.
std::shared_ptr<Service> NewService(const config::Config& cfg, std::shared_ptr<api::Logger> logger);

// What an error text may show: redacted, and every web address cut to its scheme and host.
std::string RedactAuthText(std::string_view text);
// "<ID>:<sha256 of the tracker's settings>": changes whenever a setting of the tracker does.
Result<std::string> ChallengeOwnerKey(const config::Config& cfg, std::string_view trackerID);

// When this process last checked the tracker against its site ("" when never).
std::string LastRemoteCheck(std::string_view trackerID);

}  // namespace pomex::trackerauth
