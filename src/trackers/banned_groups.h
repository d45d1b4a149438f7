// Banned release groups: the key every check uses and the checker the upload gate, the dry run
// and the duplicate check ask. The checker merges a built-in list per tracker with the list the
// tracker publishes, when its home registers where (PublishedBannedGroups), kept in cache files
// under <data root>/cache/banned/ and refreshed at most once a day.
//
// Callers: key = NormalizeBannedReleaseGroup(tag); when it is empty there is nothing to check.
// Otherwise RefreshDynamic once for all chosen trackers, then IsBanned per tracker with the key.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "base/strings.h"
#include "base/tracker_table.h"
#include "config/config.h"

namespace pomex::trackers {

// Wrapped by the upload when the release group is banned on a chosen tracker.
inline const Error ErrBannedGroup = errors::New("banned group");
// A tracker without a usable endpoint or API key: the refresh skips it quietly.
inline const Error ErrBannedGroupsRefreshSkipped = errors::New("banned groups refresh skipped");

inline constexpr std::string_view kBannedGroupsFolder = "banned";
inline constexpr std::string_view kBannedGroupsFileSuffix = "_banned_groups.json";

// The release group as every banned-group check compares it: trimmed, one leading "-" dropped,
// lower-cased, trimmed again. Empty means the release has no group and no check runs.
inline std::string NormalizeBannedReleaseGroup(std::string_view group) {
  std::string_view g = strings::TrimSpace(group);
  if (!g.empty() && g.front() == '-') g.remove_prefix(1);
  return std::string(strings::TrimSpace(strings::ToLower(g)));
}

// Where a tracker publishes its banned release groups online.
enum class BannedGroupsSource {
  SiteAPI,      // a cursor-paged list on the site's API, read with the tracker's API key
  TRaSHGuides,  // the TRaSH guides' custom format of low-quality release groups
};
struct PublishedBannedGroups {
  BannedGroupsSource source = BannedGroupsSource::SiteAPI;
  std::string_view apiPath = {};  // the list's path under the site's base address
  // The endpoint-table name of the base address used when the settings give none; empty for the
  // UNIT3D site's default address.
  std::string_view siteEndpoint = {};
  bool bareKeyRetry = false;  // a refused Bearer header is tried again with the bare key
};

// The built-in banned names of the trackers that publish no list of their own, one list per
// tracker, and how the others publish theirs, registered by each tracker's home. Names keep their
// own capitalisation; the checker compares them without regard to case.
class BannedGroupRegistry {
 public:
  void Register(std::string_view tracker, std::span<const std::string_view> names) {
    lists_.Set(tracker, std::vector<std::string_view>(names.begin(), names.end()));
  }
  const std::vector<std::string_view>* Find(std::string_view tracker) const { return lists_.Lookup(tracker); }
  // Every list, ascending by tracker id.
  std::vector<std::pair<std::string, std::vector<std::string_view>>> Lists() const { return lists_.Rows(); }

  void RegisterPublished(std::string_view tracker, PublishedBannedGroups published) {
    published_.Set(tracker, published);
  }
  std::optional<PublishedBannedGroups> FindPublished(std::string_view tracker) const {
    return published_.Find(tracker);
  }

 private:
  TrackerTable<std::vector<std::string_view>> lists_;
  TrackerTable<PublishedBannedGroups> published_;
};

// The process-wide lists the checker reads.
BannedGroupRegistry& BuiltInBannedGroups();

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

// The checker over the built-in lists and the cache files of one folder.
class FileBannedGroupChecker final : public BannedGroupChecker {
 public:
  explicit FileBannedGroupChecker(std::string basePath);

  // An unreadable cache file still bans the built-in names; any other group then gets the error.
  // A cache file that is not valid JSON fails every check of its tracker until it is replaced.
  Result<bool> IsBanned(std::string_view tracker, std::string_view group) override;
  // A failed fetch keeps the previous file and is logged at WARN.
  Status RefreshDynamic(const Context& ctx, const config::Config& cfg, const std::vector<std::string>& trackers,
                        api::Logger* logger) override;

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

// The checker over <data root of db_path>/cache/banned; the cache folder is made now (0700), the
// banned folder only when a file is written. Null when the cache folder cannot be made.
std::shared_ptr<BannedGroupChecker> NewBannedGroupChecker(std::string_view db_path);

}  // namespace pomex::trackers
