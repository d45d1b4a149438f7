// Banned release groups: the key every check uses and the checker the upload gate, the dry run
// and the duplicate check ask.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "base/strings.h"
#include "config/config.h"

namespace pomex::trackers {

// Wrapped by the upload when the release group is banned on a chosen tracker.
inline const Error ErrBannedGroup = errors::New("banned group");

// The release group as every banned-group check compares it: trimmed, one leading "-" dropped,
// lower-cased, trimmed again. Empty means the release has no group and no check runs.
inline std::string NormalizeBannedReleaseGroup(std::string_view group) {
  std::string_view g = strings::TrimSpace(group);
  if (!g.empty() && g.front() == '-') g.remove_prefix(1);
  return std::string(strings::TrimSpace(strings::ToLower(g)));
}

// Answers whether a group is banned on a tracker. A null checker bans nothing.
class BannedGroupChecker {
 public:
  virtual ~BannedGroupChecker() = default;
  // tracker is trimmed and upper-cased, group trimmed and lower-cased by the checker.
  virtual Result<bool> IsBanned(std::string_view tracker, std::string_view group) = 0;
  // Brings the published lists of the listed trackers up to date; fails only when cancelled or
  // when a cache file cannot be written. logger may be null.
  virtual Status RefreshDynamic(const Context& ctx, const config::Config& cfg, const std::vector<std::string>& trackers,
                                api::Logger* logger) = 0;
};

// The checker over <data root>/cache/banned; null when the cache folder cannot be made.
std::shared_ptr<BannedGroupChecker> NewBannedGroupChecker(std::string_view db_path);

}  // namespace pomex::trackers
