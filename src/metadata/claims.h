// Tracker claims: which trackers check claims, the claims cache file, the claims-API reader and
// the match of a release against claim entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::metadata {

class Service;

inline constexpr std::chrono::hours kAPIClaimsCacheTTL{24};
inline constexpr std::chrono::seconds kClaimsRequestTimeout{20};
// A server that never ends its cursor chain stops here, and no page may be larger.
inline constexpr int kClaimsMaxPages = 200;
inline constexpr int64_t kClaimsMaxPageBytes = int64_t{8} << 20;
inline constexpr std::string_view kClaimRuleName = "claim_active";

struct trackerClaimEntry {
  std::string Title;
  int64_t Season = 0;
  int64_t TMDBID = 0;
  std::vector<std::string> Categories, Resolutions, Types;
  friend bool operator==(const trackerClaimEntry&, const trackerClaimEntry&) = default;
};

// <data root>/cache/banned/<ID>_claimed_releases.json.
Result<std::string> trackerClaimsPath(std::string_view dbPath, std::string_view tracker);
bool isTVCategory(const api::PreparedMetadata& meta);
// BTN and AITHER among the chosen, matched and id-bearing trackers, upper-cased, first seen.
std::vector<std::string> trackersWithClaimChecks(const api::PreparedMetadata& meta);

// One page of the claims API; nextCursor gets the trimmed "next_cursor".
Result<std::vector<trackerClaimEntry>> decodeTrackerClaimsPage(std::string_view body, std::string* nextCursor);
Result<std::vector<trackerClaimEntry>> decodeTrackerClaimsCache(std::string_view body);
std::string encodeTrackerClaimsCache(const std::vector<trackerClaimEntry>& entries, std::string_view lastUpdated);

struct trackerClaimTarget {
  bool tv = false;
  std::string category, type, resolution;
  int64_t tmdbID = 0, season = 0;
};
// nullopt when the release cannot be matched against claims.
std::optional<trackerClaimTarget> trackerClaimTargetOf(const api::PreparedMetadata& meta);
bool trackerClaimMatches(const trackerClaimEntry& entry, const trackerClaimTarget& target);

// The claims of a UNIT3D tracker's API, all pages. nullopt when it was never asked (no base
// address or no API key), which must not be cached.
Result<std::optional<std::vector<trackerClaimEntry>>> fetchTrackerClaims(const Context& ctx, const config::Config& cfg,
                                                                         std::string_view tracker);
// The cached claims while fresh, else fetched and cached.
Result<std::vector<trackerClaimEntry>> loadTrackerClaims(const Context& ctx, const config::Config& cfg,
                                                         std::string_view tracker, const std::string& path,
                                                         std::chrono::seconds ttl);

class trackerClaimProvider {
 public:
  virtual ~trackerClaimProvider() = default;
  // checked is cleared when the claims could not be read and the answer is "not claimed".
  virtual Result<bool> hasClaim(const Context& ctx, Service& svc, std::string_view tracker,
                                const api::PreparedMetadata& meta, bool* checked) const = 0;
};
// nullptr for a tracker without a claim check here.
const trackerClaimProvider* resolveTrackerClaimProvider(std::string_view tracker);

}  // namespace pomex::metadata
