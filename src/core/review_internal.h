// The upload review's helpers: the Brazilian-Portuguese metadata tests, reuse of a cached
// duplicate summary, and the merge of a review's tracker state into the cached record.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "core/tracker_names_internal.h"
#include "core/tracker_state_internal.h"

namespace pomex::core {

class Core;

// ---- Brazilian-Portuguese metadata ----
// TV by the external ids' category, then the parsed release's, then TMDB's.
bool localizedPTBRIsTV(const api::PreparedMetadata& meta);
// A TV record that names a season, an episode, a pack or a daily date needs an episode overview.
bool localizedPTBRNeedsScopedOverview(const api::PreparedMetadata& meta);
bool localizedPTBRComplete(const api::PreparedMetadata& meta, const api::TMDBLocalizedData& data);
bool hasLocalizedPTBR(const api::PreparedMetadata& meta);
// Stored ids count only when fresh and stored for this path; analyser, scene and arr ids always.
bool hasKnownTMDBID(const api::PreparedMetadata& meta);
bool uploadReviewNeedsPTBRMetadata(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
                                    const PackageFunctions& fn);
// The record itself, or the metadata service's answer when a tracker needs the localized texts.
Result<api::PreparedMetadata> resolveUploadReviewPTBRMetadata(const Core& core, const Context& ctx,
                                                              const std::vector<std::string>& trackers,
                                                              const api::PreparedMetadata& meta);

// ---- trackers and duplicate results ----
TrackerResolution resolveUploadReviewTrackers(const Core& core, const api::Request& req,
                                              const api::PreparedMetadata& meta);
// Distinct reasons, trimmed, joined with ", "; "blocked" when none is left.
std::string formatBlockedReasons(const std::vector<api::TrackerBlockReason>& reasons);
// One result per tracker of each result's label; a later result for a tracker wins.
std::map<std::string, api::DupeCheckResult> mapDupeResults(const std::vector<api::DupeCheckResult>& results);
// A dry or debug run may reuse a summary whose results speak for every tracker.
bool dryRunDupeSummaryCoversTrackers(const api::DupeCheckSummary& summary, const api::Request& req,
                                     const std::vector<std::string>& trackers);
// cachedPreparedMetaMatchesRequest, ignoring the ignore lists on a dry or debug run.
bool cachedDupeSummaryMatchesRequest(const std::string& sourcePath, const api::PreparedMetadata& meta,
                                     api::Request req);

// ---- the merged cache write ----
// The list under the first key equal to tracker (trimmed, any case), or an empty list.
template <typename T>
std::vector<T> lookupTrackerMapValue(const std::map<std::string, std::vector<T>>& m, std::string_view tracker) {
  auto id = NormalizeTrackerID(tracker);
  if (id.empty()) return {};
  for (const auto& [k, v] : m) {
    if (strings::EqualFold(strings::TrimSpace(k), id)) return v;
  }
  return {};
}

// The map without the entries of the given trackers; absent when nothing is left.
template <typename T>
std::optional<std::map<std::string, std::vector<T>>> removeReviewedTrackerMapEntries(
    std::map<std::string, std::vector<T>> m, const std::vector<std::string>& trackers) {
  if (m.empty()) return std::nullopt;
  std::set<std::string> ids;
  for (const auto& t : trackers) {
    auto id = NormalizeTrackerID(t);
    if (!id.empty()) ids.insert(std::move(id));
  }
  if (ids.empty()) return m;
  std::erase_if(m, [&](const auto& kv) { return ids.contains(NormalizeTrackerID(kv.first)); });
  if (m.empty()) return std::nullopt;
  return m;
}

// Each merge replaces the cached state of the reviewed trackers by their reviewed state and keeps
// the cached state of every other tracker.
BlockMap mergeReviewedTrackerBlocks(const BlockMap& cached, const BlockMap& reviewed,
                                    const std::vector<std::string>& trackers);
std::map<std::string, std::vector<api::RuleFailure>> mergeReviewedTrackerRuleFailures(
    const std::map<std::string, std::vector<api::RuleFailure>>& cached,
    const std::map<std::string, std::vector<api::RuleFailure>>& reviewed, const std::vector<std::string>& trackers);
std::vector<api::UploadedTorrent> mergeReviewedTrackerCrossSeeds(const std::vector<api::UploadedTorrent>& cached,
                                                                 const std::vector<api::UploadedTorrent>& reviewed,
                                                                 const std::vector<std::string>& trackers);
std::vector<std::string> mergeReviewedTrackerNames(const std::vector<std::string>& cached,
                                                   const std::vector<std::string>& reviewed,
                                                   const std::vector<std::string>& trackers);
// A copy of the cached record with the reviewed external metadata and the reviewed trackers' state.
api::PreparedMetadata mergeUploadReviewCacheMeta(const std::vector<std::string>& trackers,
                                                 const api::PreparedMetadata& cached,
                                                 const api::PreparedMetadata& reviewed);

}  // namespace pomex::core
