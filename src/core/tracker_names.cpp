/*
 * Turns loosely written tracker names into normalised ids and answers questions about lists of
 * them. Most functions pass names through NormalizeTrackerID and ignore those that come out empty,
 * and mergeTrackerRemovals is the shared step that also drops repeats while keeping order. The
 * resolving functions build on it: they choose between requested and default names, then filter
 * out removed and uncatalogued ones. Nothing is kept between calls; the only side effect is a log
 * line for an unknown tracker.
 */
#include "core/tracker_names_internal.h"

#include <set>

#include "base/strings.h"
#include "base/tracker_id.h"

namespace pomex::core {

std::vector<std::string> mergeTrackerRemovals(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto* list : {&a, &b}) {
    for (const auto& name : *list) {
      std::string id = NormalizeTrackerID(name);
      // The set gets a copy of the id, which is why the original can still be moved into the
      // output below. With distinct ids A, B and C, merging {A, B} and {B, C} gives A, B, C.
      if (id.empty() || !seen.insert(id).second) continue;
      out.push_back(std::move(id));
    }
  }
  return out;
}

std::vector<std::string> splitTrackerLabel(std::string_view label) {
  if (strings::TrimSpace(label).empty()) return {};
  return mergeTrackerRemovals(strings::Split(label, ","), {});
}

std::vector<api::RuleFailure> ruleFailuresForTracker(
    const std::map<std::string, std::vector<api::RuleFailure>>& failures, std::string_view tracker) {
  std::string id = NormalizeTrackerID(tracker);
  // An exact hit on the normalised id wins, even if its list is empty. The scan below is for keys
  // that were stored with other casing or surrounding spaces, and it returns the first such key in
  // map order without combining lists.
  if (auto it = failures.find(id); it != failures.end()) return it->second;
  for (const auto& [key, list] : failures) {
    if (strings::EqualFold(strings::TrimSpace(key), id)) return list;
  }
  return {};
}

bool matchedTrackerForUpload(const std::vector<std::string>& labels, std::string_view tracker) {
  std::string id = NormalizeTrackerID(tracker);
  // Without this check an empty id would match the blank part of a label such as "A,,B".
  if (id.empty()) return false;
  for (const auto& label : labels) {
    for (const auto& part : strings::Split(label, ",")) {
      if (strings::EqualFold(strings::TrimSpace(part), id)) return true;
    }
  }
  return false;
}

std::string normalizeDescriptionBuilderGroupKey(std::string_view groupKey, const std::vector<std::string>& trackers) {
  std::string key = strings::ToLower(strings::TrimSpace(groupKey));
  // Only the first tracker is used as the fallback; if it is blank too, the key stays empty.
  if (key.empty() && !trackers.empty()) key = strings::ToLower(strings::TrimSpace(trackers.front()));
  return key;
}

// Repeats are counted, so the total equals the sum of the counts and not the number of distinct
// ids.
std::pair<std::map<std::string, int64_t>, int64_t> trackerNameCounts(const std::vector<std::string>& names) {
  std::map<std::string, int64_t> counts;
  int64_t total = 0;
  for (const auto& name : names) {
    std::string id = NormalizeTrackerID(name);
    if (id.empty()) continue;
    ++counts[id];
    ++total;
  }
  return {counts, total};
}

// Order is ignored but repeats matter: {A, A, B} and {A, B} differ in total, 3 against 2, while
// {A, A, B} and {A, B, B} share a total and differ in their counts.
bool sameTrackerSet(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto [ca, ta] = trackerNameCounts(a);
  auto [cb, tb] = trackerNameCounts(b);
  return ta == tb && ca == cb;
}

// A one-way test: each requested removal has to be present already, while extra removals in the
// metadata are accepted.
bool requestedTrackersRemoveApplied(const std::vector<std::string>& metaRemove,
                                    const std::vector<std::string>& reqRemove) {
  if (reqRemove.empty()) return true;
  std::set<std::string> have;
  for (const auto& name : metaRemove) {
    std::string id = NormalizeTrackerID(name);
    if (!id.empty()) have.insert(id);
  }
  for (const auto& name : reqRemove) {
    std::string id = NormalizeTrackerID(name);
    if (!id.empty() && !have.contains(id)) return false;
  }
  return true;
}

bool requestedTrackerIDsApplied(const std::map<std::string, std::string>& metaIDs,
                                const std::map<std::string, std::string>& reqIDs) {
  for (const auto& [rawKey, value] : reqIDs) {
    std::string key = strings::ToLower(strings::TrimSpace(rawKey));
    if (key.empty()) continue;
    // Stays empty when no metadata key matches, so a request with a blank value counts as applied
    // if the id is absent.
    std::string have;
    for (const auto& [metaKey, metaValue] : metaIDs) {
      if (strings::EqualFold(strings::TrimSpace(metaKey), key)) {
        have = metaValue;
        break;
      }
    }
    if (strings::TrimSpace(have) != strings::TrimSpace(value)) return false;
  }
  return true;
}

namespace {

std::vector<std::string> filterResolved(std::vector<std::string> names, const std::vector<std::string>& removed,
                                        api::Logger& logger, const PackageFunctions& fn) {
  auto removedIDs = mergeTrackerRemovals(removed, {});
  std::set<std::string> drop(removedIDs.begin(), removedIDs.end());
  std::vector<std::string> out;
  for (auto& id : mergeTrackerRemovals(names, {})) {
    // Removal is tested before the catalog, so an unknown name that was also removed is dropped
    // without a log line.
    if (drop.contains(id)) continue;
    if (!fn.IsCatalogTracker(id)) {
      logger.Infof("trackers: unknown tracker %q, skipping", id);
      continue;
    }
    out.push_back(std::move(id));
  }
  return out;
}

}  // namespace

std::vector<std::string> ResolveTrackers(const std::vector<std::string>& requested,
                                         const std::vector<std::string>& removed, const config::Config& cfg,
                                         api::Logger& logger, const PackageFunctions& fn) {
  // The defaults step in only for a list with no elements. A list holding just blank names is not
  // empty, so it resolves to nothing.
  return filterResolved(requested.empty() ? cfg.Trackers.DefaultTrackers : requested, removed, logger, fn);
}

std::vector<std::string> ResolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg, api::Logger& logger,
                                                     const PackageFunctions& fn) {
  // Defaults go first, so they keep their configured order and requested names add only what is
  // missing at the end.
  return filterResolved(mergeTrackerRemovals(cfg.Trackers.DefaultTrackers, requested), removed, logger, fn);
}

TrackerResolution resolveTrackersPreservingExplicitEmpty(const std::vector<std::string>& requested,
                                                         const std::vector<std::string>& removed,
                                                         const config::Config& cfg, api::Logger& logger,
                                                         bool merge, bool fallback, const PackageFunctions& fn) {
  auto resolved = ResolveTrackers(requested, removed, cfg, logger, fn);
  // Covers the cases where the request named nothing or at least one name survived. The flag is
  // false here, even if an empty request leads to an empty result.
  if (requested.empty() || !resolved.empty()) {
    if (merge && !requested.empty()) return {ResolveTrackersWithDefaults(requested, removed, cfg, logger, fn), false};
    return {std::move(resolved), false};
  }
  // Reached when trackers were named and all were filtered out. Both switches are needed to use
  // the defaults: with merge set and fallback clear, the result is an empty list with the flag
  // true.
  if (merge && fallback) {
    auto defaults = ResolveTrackers({}, removed, cfg, logger, fn);
    if (!defaults.empty()) return {std::move(defaults), false};
  }
  return {{}, true};
}

}  // namespace pomex::core
