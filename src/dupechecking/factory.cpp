#include <utility>

#include "base/strings.h"
#include "dupechecking/common.h"
#include "dupechecking/handlers.h"
#include "trackerdata/unit3d_ids.h"
#include "trackers/catalog.h"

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
    for (const auto& [key, _] : deps.cfg.Trackers.Trackers) {
      std::string id = normalizeTracker(key);
      if (id.empty() || handlers.contains(id)) continue;
      if (trackerdata::IsUnit3DTrackerWithConfig(id, deps.cfg)) handlers[id] = unit3d;
    }
  }
  return handlers;
}

}  // namespace pomex::dupechecking
