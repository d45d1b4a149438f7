/*
 * Keeps search factories and filter rules under normalized tracker ids and turns them into the map
 * the service searches with. Registrations and reads of one registry share its mutex. Building
 * works on a snapshot, so the factories run without the lock, and a registration made after the
 * build does not reach a map already built.
 */
#include "trackers/dupechecking/registry.h"

#include <algorithm>
#include <utility>

#include "base/strings.h"
#include "trackers/catalog.h"
#include "trackers/dupechecking/common.h"
#include "trackers/trackerdata/unit3d_ids.h"

namespace pomex::trackers::dupechecking {

namespace {

// A configured entry the catalog does not know looks like a UNIT3D tracker by its own fields: an
// API key and announce address and no login fields. Read from the entry itself, so a key written
// with blanks around it still counts.
bool looksUnit3D(const config::TrackerConfig& tc) {
  auto blank = [](const std::string& s) { return strings::TrimSpace(s).empty(); };
  return !blank(tc.APIKey) && !blank(tc.AnnounceURL) && blank(tc.Username) && blank(tc.Password) && blank(tc.Passkey) &&
         blank(tc.PTPAPIUser) && blank(tc.PTPAPIKey);
}

}  // namespace

HandlerMap buildHandlers(const HandlerDeps& deps) { return buildHandlersFrom(Searches(), deps); }

HandlerMap buildHandlersFrom(const SearchRegistry& registry, const HandlerDeps& deps) {
  SearchRegistry::Entries entries = registry.Snapshot();
  // Three passes in a fixed order: catalogued UNIT3D ids first, then the trackers' own searches,
  // which overwrite, then configured ids, which only fill gaps. Swapping the first two would put
  // the shared search over a tracker's own.
  HandlerMap handlers;
  HandlerPtr unit3d = entries.unit3d ? entries.unit3d(deps) : nullptr;
  if (unit3d) {
    for (const std::string& id : trackers::trackersByKind(trackers::kKindUnit3D)) handlers[id] = unit3d;
  }
  for (const auto& [id, make] : entries.trackers) {
    HandlerPtr h = make(deps);
    if (h) handlers[id] = std::move(h);
  }
  if (unit3d) {
    for (const auto& [key, entry] : deps.cfg.Trackers.Trackers) {
      std::string id = normalizeTracker(key);
      if (id.empty() || handlers.contains(id)) continue;
      // The field test applies only to ids the catalog does not know, so a known tracker is not
      // taken for a UNIT3D site merely for having an API key and announce address.
      if (trackers::trackerdata::IsUnit3DTrackerWithConfig(id, deps.cfg) ||
          (!trackers::IsKnownTracker(id) && looksUnit3D(entry))) {
        handlers[id] = unit3d;
      }
    }
  }
  return handlers;
}

void SearchRegistry::Register(std::string_view trackerID, HandlerFactory make) {
  std::string id = normalizeTracker(trackerID);
  std::lock_guard lock(mu_);
  auto& rows = entries_.trackers;
  // Dropping the old row keeps ids unique; a tracker registered again moves to the end of the
  // order.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == id; }), rows.end());
  rows.emplace_back(std::move(id), make);
}

void SearchRegistry::RegisterUnit3D(HandlerFactory make) {
  std::lock_guard lock(mu_);
  entries_.unit3d = make;
}

void SearchRegistry::RegisterFilterRules(std::string_view trackerID, FilterRules rules) {
  std::string id = normalizeTracker(trackerID);
  std::lock_guard lock(mu_);
  filterRules_[id] = std::move(rules);
}

FilterRules SearchRegistry::FilterRulesOf(std::string_view trackerID) const {
  std::string id = normalizeTracker(trackerID);
  std::lock_guard lock(mu_);
  auto it = filterRules_.find(id);
  return it == filterRules_.end() ? FilterRules{} : it->second;
}

SearchRegistry::Entries SearchRegistry::Snapshot() const {
  std::lock_guard lock(mu_);
  return entries_;
}

SearchRegistry& Searches() {
  // Built on the first call, so code that registers during static initialisation finds it ready.
  static SearchRegistry registry;
  return registry;
}

}  // namespace pomex::trackers::dupechecking
