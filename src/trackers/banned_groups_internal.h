// The pieces of the banned-group checker and its published lists, shared by their files and
// tests. Not for other callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "config/config.h"
#include "httpclient/client.h"
#include "trackers/banned_groups.h"

namespace pomex::trackers {

// ---- Built-in lists and cache files ----

// A cache file larger than this is refused rather than read.
inline constexpr size_t kMaxBannedGroupsCacheBytes = size_t{256} << 20;

// Trimmed, blanks dropped, the first of names equal without regard to case kept, sorted by the
// lower-cased name. Kept names keep their capitalisation.
std::vector<std::string> normalizedBannedGroupList(const std::vector<std::string>& names);

// Writes the cache file through a staged file that replaces the old one (with a backup on the way).
Status writeBannedGroupsCache(const std::string& path, const std::vector<std::string>& names,
                              const std::vector<json::Value>& raw);

// The file operations of the replacement, so that tests can make one of them fail.
struct bannedGroupsFileOps {
  std::function<Status(const std::string& from, const std::string& to)> rename;
  std::function<Status(const std::string& path)> remove;
};
bannedGroupsFileOps osBannedGroupsFileOps();
Status replaceBannedGroupsCacheFile(const std::string& tmpPath, const std::string& cachePath);
Status replaceBannedGroupsCacheFileWithOps(const std::string& tmpPath, const std::string& cachePath,
                                           const bannedGroupsFileOps& ops);
// A free, unique name in dir made from pattern (its "*" replaced by a random part).
Result<std::string> reserveBannedGroupsCacheBackupPath(const std::string& dir, std::string_view pattern);

// ---- Published lists ----

inline constexpr std::chrono::seconds kBannedGroupsCacheMaxAge{24 * 60 * 60};
inline constexpr std::chrono::seconds kBannedGroupsRequestTimeout{20};
inline constexpr int64_t kBannedGroupsMaxPages = 1000;
inline constexpr std::string_view kBannedGroupsPerPage = "100";
inline constexpr int64_t kBannedGroupsMaxResponseBytes = int64_t{4} << 20;  // 4 MiB

// The endpoint-table name of the guides' raw-file address.
inline constexpr std::string_view kTRaSHGuidesEndpoint = "trash_guides";
// The guides' Radarr custom format of low-quality release groups, under the raw-file address.
inline constexpr std::string_view kTRaSHLowQualityGroupsPath = "/docs/json/radarr/cf/lq.json";

struct dynamicBannedGroups {
  std::vector<std::string> names;
  std::vector<json::Value> raw;
};
using bannedGroupsFetchFunc =
    std::function<Result<dynamicBannedGroups>(const Context&, std::string_view tracker, const config::Config&)>;

Status refreshDynamic(FileBannedGroupChecker& checker, const Context& ctx, const config::Config& cfg,
                      const std::vector<std::string>& trackers, api::Logger* logger,
                      const bannedGroupsFetchFunc& fetch);
std::vector<std::string> uniqueBannedGroupTrackers(const std::vector<std::string>& trackers);
bool usesDynamicBannedGroups(std::string_view tracker);
bool bannedGroupsCacheFresh(const std::string& path, std::chrono::seconds maxAge);

Result<dynamicBannedGroups> fetchDynamicBannedGroups(const Context& ctx, std::string_view tracker,
                                                     const config::Config& cfg);

struct bannedGroupsPage {
  std::vector<std::string> names;
  std::vector<json::Value> raw;
  std::string nextCursor;
};
Result<bannedGroupsPage> fetchDynamicBannedGroupsPage(const Context& ctx, const httpclient::Client& client,
                                                      const std::string& endpoint, std::string_view tracker,
                                                      const std::string& apiKey, const std::string& cursor);

struct bannedGroupsResponse {
  json::Value body;  // null for a status outside 2xx
  int status = 0;
};
Result<bannedGroupsResponse> doBannedGroupsRequest(const Context& ctx, const httpclient::Client& client,
                                                   const std::string& endpoint, std::string_view tracker,
                                                   const std::string& authorization, const std::string& cursor);
// One JSON value from a body read with a cap of kBannedGroupsMaxResponseBytes + 1 bytes.
Result<json::Value> decodeBannedGroupsJSON(std::string_view body);
std::vector<std::string> bannedGroupsAuthValues(std::string_view tracker, const std::string& apiKey);

struct bannedGroupsItems {
  std::vector<json::Value> items;
  std::string cursor;
};
Result<bannedGroupsItems> bannedGroupsPageItems(const json::Value& body);
std::string bannedGroupName(const json::Value& item);

std::optional<std::string> bannedGroupsEndpoint(std::string_view tracker, const config::Config& cfg);
std::optional<std::string> bannedGroupsBaseEndpoint(std::string_view tracker, std::string_view path,
                                                    const config::Config& cfg);
std::string configuredTrackerBaseURL(std::string_view tracker, const config::Config& cfg);
std::string webBaseURL(std::string_view text);
std::string bannedGroupAPIKey(std::string_view tracker, const config::Config& cfg);
// The tracker's settings: the id as given, lower-cased, upper-cased, then any key equal ignoring
// case; empty settings when there are none.

// One specification of the guides' custom format; its other keys are of no interest.
struct trashGuideSpecification {
  std::string implementation;
  std::string value;  // fields.value: a pattern matching release groups
};
Result<dynamicBannedGroups> fetchTRaSHGuideBannedGroups(const Context& ctx, const std::string& address);
// The specifications of a decoded document, read as strictly as a typed decoder would.
Result<std::vector<trashGuideSpecification>> decodeTRaSHGuideSpecifications(const json::Value& document);
Result<dynamicBannedGroups> extractTRaSHGuideBannedGroups(const std::vector<trashGuideSpecification>& specifications);
std::vector<std::string> trashGuideReleaseGroupNames(std::string_view pattern);
std::optional<std::vector<std::string>> expandTRaSHReleaseGroupPattern(std::string_view pattern);
std::string stripTRaSHReleaseGroupPattern(std::string_view pattern);

}  // namespace pomex::trackers
