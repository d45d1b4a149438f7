#include <utility>

#include "base/strings.h"
#include "dupechecking/common.h"
#include "dupechecking/handlers.h"
#include "trackers/catalog.h"
#include "trackers/trackerdata/unit3d_ids.h"

namespace pomex::dupechecking {

namespace {

struct fixedHandler {
  const char* id;
  HandlerPtr (*make)(const HandlerDeps&);
};

// In registration order; a later row under the same id would replace an earlier one.
constexpr fixedHandler kFixedHandlers[] = {
    {"ANT", newANTHandler},   {"BHD", newBHDHandler}, {"BTN", newBTNHandler}, {"HDB", newHDBHandler},
    {"PTP", newPTPHandler},   {"BHDTV", newBHDTVHandler}, {"DC", newDCHandler}, {"GPW", newGPWHandler},
    {"MTV", newMTVHandler},   {"NBL", newNBLHandler}, {"AR", newARHandler},   {"RTF", newRTFHandler},
    {"SPD", newSPDHandler},   {"TL", newTLHandler},   {"TVC", newTVCHandler}, {"ASC", newASCHandler},
    {"AZ", newAZHandler},     {"BJS", newBJSHandler}, {"BT", newBTHandler},   {"CZ", newCZHandler},
    {"CZT", newCZTHandler},   {"FF", newFFHandler},   {"FL", newFLHandler},   {"HDS", newHDSHandler},
    {"HDT", newHDTHandler},   {"IS", newISHandler},   {"PHD", newPHDHandler}, {"PTS", newPTSHandler},
    {"THR", newTHRHandler},
};

// A configured entry the catalog does not know looks like a UNIT3D tracker by its own fields: an
// API key and announce address and no login fields. Read from the entry itself, so a key written
// with blanks around it still counts.
bool looksUnit3D(const config::TrackerConfig& tc) {
  auto blank = [](const std::string& s) { return strings::TrimSpace(s).empty(); };
  return !blank(tc.APIKey) && !blank(tc.AnnounceURL) && blank(tc.Username) && blank(tc.Password) &&
         blank(tc.Passkey) && blank(tc.PTPAPIUser) && blank(tc.PTPAPIKey);
}

}  // namespace

HandlerMap buildHandlers(const HandlerDeps& deps) {
  HandlerMap handlers;
  HandlerPtr unit3d = newUnit3DHandler(deps);
  if (unit3d) {
    for (const std::string& id : trackers::trackersByKind(trackers::kKindUnit3D)) handlers[id] = unit3d;
  }
  for (const fixedHandler& row : kFixedHandlers) {
    HandlerPtr h = row.make(deps);
    if (h) handlers[row.id] = std::move(h);
  }
  if (unit3d) {
    for (const auto& [key, entry] : deps.cfg.Trackers.Trackers) {
      std::string id = normalizeTracker(key);
      if (id.empty() || handlers.contains(id)) continue;
      if (trackers::trackerdata::IsUnit3DTrackerWithConfig(id, deps.cfg) ||
          (!trackers::IsKnownTracker(id) && looksUnit3D(entry))) {
        handlers[id] = unit3d;
      }
    }
  }
  return handlers;
}

}  // namespace pomex::dupechecking
