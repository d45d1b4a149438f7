#include "trackers/catalog.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers {

namespace {

// Trackers with an adapter of their own (or none: MANUAL), before the UNIT3D ids are laid over.
constexpr std::array<std::string_view, 31> kCatalogIDs = {
    "ACM", "ANT", "AR",  "ASC", "AZ",  "BHD", "BHDTV", "BJS", "BT",  "BTN", "CZ",  "CZT", "DC",  "FF",  "FL",    "GPW",
    "HDB", "HDS", "HDT", "IS",  "MTV", "NBL", "PHD",   "PTP", "PTS", "RTF", "SPD", "THR", "TL",  "TVC", "MANUAL"};

const std::map<std::string, std::string, std::less<>>& kindTable() {
  static const std::map<std::string, std::string, std::less<>> table = [] {
    std::map<std::string, std::string, std::less<>> t;
    for (std::string_view id : kCatalogIDs) t[std::string(id)] = std::string(kKindNonUnit3D);
    // The UNIT3D ids with a base address laid over; this is how ACM ends up UNIT3D.
    for (const std::string& id : unit3dmeta::Trackers()) t[id] = std::string(kKindUnit3D);
    return t;
  }();
  return table;
}

}  // namespace

std::string TrackerKind(std::string_view id) {
  const std::string key = NormalizeTrackerID(id);
  auto it = kindTable().find(key);
  return it == kindTable().end() ? std::string() : it->second;
}

bool IsKnownTracker(std::string_view id) { return !TrackerKind(id).empty(); }

bool IsUnit3DTracker(std::string_view id) { return TrackerKind(id) == kKindUnit3D; }

std::vector<std::string> Unit3DTrackers() {
  std::vector<std::string> out;
  for (const auto& [id, kind] : kindTable())
    if (kind == kKindUnit3D) out.push_back(id);
  return out;
}

std::vector<std::string> trackersByKind(std::string_view kind) {
  std::vector<std::string> out;
  for (const auto& [id, k] : kindTable())
    if (k == kind) out.push_back(id);
  return out;
}

std::vector<std::string> TrackerPriority() {
  static const std::vector<std::string> order = [] {
    constexpr std::array<std::string_view, 15> fixed = {"aither", "ulcx", "lst", "blu", "oe",  "btn", "bhd", "hdb",
                                                        "ant",    "rf",   "otw", "yus", "dp",  "sp",  "ptp"};
    std::vector<std::string> out;
    auto add = [&](std::string_view id) {
      std::string key = strings::ToLower(strings::TrimSpace(id));
      if (key.empty() || std::find(out.begin(), out.end(), key) != out.end()) return;
      out.push_back(std::move(key));
    };
    for (std::string_view id : fixed) add(id);
    for (const std::string& id : Unit3DTrackers()) add(id);
    return out;
  }();
  return order;
}

bool NeedsPTBRLocalizedMetadata(std::string_view id) {
  std::string key = strings::ToLower(strings::TrimSpace(id));
  return key == "bt" || key == "asc" || key == "bjs";
}

bool AnyNeedsPTBRLocalizedMetadata(const std::vector<std::string>& ids) {
  return std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return NeedsPTBRLocalizedMetadata(id); });
}

bool skipsModifiedReleaseCheck(std::string_view id) { return NormalizeTrackerID(id) == "MANUAL"; }

std::vector<std::string> KnownTrackers() {
  std::vector<std::string> out;
  out.reserve(kindTable().size());
  for (const auto& [id, _] : kindTable()) out.push_back(id);
  return out;
}

}  // namespace pomex::trackers
