/*
 * Answers questions about trackers from the process-wide registry of rows. The kind lookups and id
 * lists go through kindTable, which merges the registered rows with the UNIT3D ids and is rebuilt
 * on each call, so later registrations are seen. The priority and localization lookups read the
 * rows directly.
 */
#include "trackers/catalog.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers {

namespace {

using kindMap = std::map<std::string, std::string, std::less<>>;

// The registered rows with the UNIT3D ids that have a base address laid over.
kindMap kindTable() {
  // The order of these writes matters, since a later one replaces an earlier kind: an id
  // registered as non-unit3d still ends as unit3d if the UNIT3D table lists it.
  kindMap t;
  t[std::string(kManualTracker)] = std::string(kKindNonUnit3D);
  for (const auto& [id, entry] : Catalog().Rows()) t[id] = std::string(entry.kind);
  for (const std::string& id : unit3dmeta::Trackers()) t[id] = std::string(kKindUnit3D);
  return t;
}

}  // namespace

CatalogRegistry& Catalog() {
  // Built on first use, so code that registers rows during static initialization finds it ready
  // whatever the order of the source files.
  static CatalogRegistry registry;
  return registry;
}

std::string TrackerKind(std::string_view id) {
  const kindMap table = kindTable();
  auto it = table.find(NormalizeTrackerID(id));
  return it == table.end() ? std::string() : it->second;
}

bool IsKnownTracker(std::string_view id) { return !TrackerKind(id).empty(); }

bool IsUnit3DTracker(std::string_view id) { return TrackerKind(id) == kKindUnit3D; }

std::vector<std::string> Unit3DTrackers() { return trackersByKind(kKindUnit3D); }

std::vector<std::string> trackersByKind(std::string_view kind) {
  std::vector<std::string> out;
  for (const auto& [id, k] : kindTable())
    if (k == kind) out.push_back(id);
  return out;
}

std::vector<std::string> TrackerPriority() {
  std::vector<std::pair<int64_t, std::string>> placed;
  for (const auto& [id, entry] : Catalog().Rows())
    if (entry.priority > 0) placed.emplace_back(entry.priority, id);
  // Trackers with equal priority keep the order in which the rows were read.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  auto add = [&](std::string_view id) {
    std::string key = strings::ToLower(strings::TrimSpace(id));
    // The first place wins, so a UNIT3D tracker with a priority is not repeated when the UNIT3D
    // ids follow.
    if (key.empty() || std::find(out.begin(), out.end(), key) != out.end()) return;
    out.push_back(std::move(key));
  };
  for (const auto& [_, id] : placed) add(id);
  for (const std::string& id : Unit3DTrackers()) add(id);
  return out;
}

bool NeedsPTBRLocalizedMetadata(std::string_view id) {
  std::optional<CatalogEntry> entry = Catalog().Find(id);
  // An id without a row gives false.
  return entry && entry->ptbrMetadata;
}

bool AnyNeedsPTBRLocalizedMetadata(const std::vector<std::string>& ids) {
  return std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return NeedsPTBRLocalizedMetadata(id); });
}

bool skipsModifiedReleaseCheck(std::string_view id) { return NormalizeTrackerID(id) == kManualTracker; }

std::vector<std::string> KnownTrackers() {
  std::vector<std::string> out;
  for (auto& [id, _] : kindTable()) out.push_back(id);
  return out;
}

}  // namespace pomex::trackers
