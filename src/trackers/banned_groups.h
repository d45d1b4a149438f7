// Banned release groups: a built-in list per tracker merged with the lists that AITHER, LST, SPD
// and LUME publish, kept in cache files under <data root>/cache/banned/ and refreshed at most once
// a day.
//
// Callers: key = NormalizeBannedReleaseGroup(tag); when it is empty there is nothing to check.
// Otherwise RefreshDynamic once for all chosen trackers, then IsBanned per tracker with the key.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackers {

// "banned group": wrapped by the upload when it refuses a release.
extern const Error ErrBannedGroup;
// "banned groups refresh skipped": a tracker without a usable endpoint or API key.
extern const Error ErrBannedGroupsRefreshSkipped;

inline constexpr std::string_view kBannedGroupsFolder = "banned";
inline constexpr std::string_view kBannedGroupsFileSuffix = "_banned_groups.json";

// The release-group key of every banned-group check: trimmed, one leading "-" dropped, lower case,
// trimmed again. Empty means the release has no group.
std::string NormalizeBannedReleaseGroup(std::string_view group);

class BannedGroupChecker {
 public:
  // A checker over the cache files in basePath. An empty basePath gives a disabled checker.
  explicit BannedGroupChecker(std::string basePath);

  // False for the checker that stands in when the cache folder could not be made: it bans
  // nothing, refreshes nothing and reports no error.
  bool Enabled() const { return !basePath_.empty(); }

  // Whether the group (compared trimmed, without regard to case) is banned on the tracker. An
  // unreadable cache file still bans the built-in names; any other group then gets the error.
  Result<bool> IsBanned(std::string_view tracker, std::string_view group);

  // Brings the cache files of the chosen trackers that publish lists up to date. Fails only when
  // the context is cancelled or a cache file cannot be written; a failed fetch keeps the previous
  // file and is logged.
  Status RefreshDynamic(const Context& ctx, const config::Config& cfg, const std::vector<std::string>& trackers,
                        api::Logger* logger);

  // The tracker's cache file: <basePath>/<ID>_banned_groups.json.
  std::string cachePath(std::string_view tracker) const;
  // Forgets the tracker's loaded set so that the next check reads its files again.
  void invalidate(std::string_view tracker);
  const std::string& basePath() const { return basePath_; }

 private:
  struct Loaded;
  Loaded load(const std::string& tracker);

  std::string basePath_;
  std::mutex mu_;  // guards cache_; held for a whole load
  std::unordered_map<std::string, std::unordered_set<std::string>> cache_;
};

// The checker over <data root of dbPath>/cache/banned. The cache folder is made now (0700); the
// banned folder only when a file is written. When the cache folder cannot be made, the checker
// is disabled.
std::shared_ptr<BannedGroupChecker> NewBannedGroupChecker(std::string_view dbPath);

}  // namespace pomex::trackers
