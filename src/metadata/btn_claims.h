// BTN's claimed shows: the titles of its claims post, the release's candidate titles and the
// claim window after an episode airs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "config/config.h"

namespace pomex::metadata {

inline constexpr std::string_view kBTNClaimsPostID = "post1405482";
inline constexpr std::chrono::hours kBTNClaimsCacheTTL{48};
inline constexpr int64_t kBTNClaimWindowHours = 48;
inline constexpr int64_t kBTNDefaultGraceHours = 24;

std::string normalizeBTNTitle(std::string_view text);
std::set<std::string> btnTitleVariants(std::string_view title);
// The titles of the post's "Current Shows:" block.
std::set<std::string> extractBTNClaimedShows(std::string_view postHTML);
std::set<std::string> btnCandidateTitles(const api::PreparedMetadata& meta);

struct btnTimeOfDay {
  int hour = 0, minute = 0, second = 0;
};
std::optional<btnTimeOfDay> parseBTNTime(std::string_view text);
// claim_window_grace_hours of the BTN entry: absent or 0 gives 24, negative 0.
int64_t btnClaimWindowGraceHours(const config::Config& cfg);

struct btnClaimWindow {
  bool expired = false;
  int64_t thresholdHours = 0;
  double hoursSinceAir = 0;
};
btnClaimWindow btnClaimWindowAt(int64_t graceHours, const api::PreparedMetadata& meta, const Time& now);
std::string btnClaimFailureReason(int64_t graceHours, const api::PreparedMetadata& meta, const Time& now);

// The claims cache: the titles and when they were fetched.
struct btnClaimedCache {
  std::set<std::string> titles;
  int64_t fetchedAt = 0;
};
Result<btnClaimedCache> readBTNClaimedCache(const std::string& path);
Status writeBTNClaimedCache(const std::string& path, const std::set<std::string>& titles, std::string_view sourceURL,
                            int64_t fetchedAt);

}  // namespace pomex::metadata

namespace pomex::metadata {

// The BTN site's main and backup web origins.
struct btnClaimsSite {
  std::string mainURL, backupURL;
};
void setBTNClaimsSite(btnClaimsSite site);
btnClaimsSite currentBTNClaimsSite();

}  // namespace pomex::metadata

namespace pomex::metadata {

// The claimed titles of the thread, over the stored session or a fresh login.
Result<std::set<std::string>> fetchBTNClaimedTitles(const Context& ctx, api::Logger& logger, const config::Config& cfg);
// The cached titles while fresh, else fetched (and cached); stale titles stand in for a failed fetch.
Result<std::set<std::string>> loadBTNClaimedTitles(const Context& ctx, api::Logger& logger, const config::Config& cfg,
                                                   const std::string& path, std::chrono::seconds ttl);

}  // namespace pomex::metadata
