#include "trackers/settings_writer.h"

#include <mutex>
#include <string>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "configstore/configstore.h"

namespace pomex::trackers {

namespace {

std::mutex& writerMu() {
  static std::mutex mu;
  return mu;
}

TrackerSettingsWriter& installed() {
  static TrackerSettingsWriter writer;
  return writer;
}

// Load, change, save: the fallback when no program writer is installed.
Status builtInWriter(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                     const TrackerSettingsChange& change) {
  static std::mutex saveMu;
  std::lock_guard lock(saveMu);
  auto cfg = configstore::LoadFromDBPath(ctx, dbPath);
  if (!cfg) return Unexpected(Errorf("load config: %w", cfg.error()));
  ApplyTrackerSettingsChange(*cfg, tracker, change);
  return configstore::SaveToDBPath(ctx, *cfg, dbPath);
}

}  // namespace

void SetTrackerSettingsWriter(TrackerSettingsWriter writer) {
  std::lock_guard lock(writerMu());
  installed() = std::move(writer);
}

std::string ApplyTrackerSettingsChange(config::Config& cfg, std::string_view tracker,
                                       const TrackerSettingsChange& change) {
  const std::string id = NormalizeTrackerID(tracker);
  std::string key = id;
  for (const auto& [k, v] : cfg.Trackers.Trackers) {
    if (NormalizeTrackerID(k) == id) {
      key = k;
      break;
    }
  }
  change(cfg.Trackers.Trackers[key]);
  return key;
}

Status UpdateStoredTrackerSettings(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                                   const TrackerSettingsChange& change) {
  TrackerSettingsWriter writer;
  {
    std::lock_guard lock(writerMu());
    writer = installed();
  }
  if (writer) return writer(ctx, dbPath, tracker, change);
  return builtInWriter(ctx, dbPath, tracker, change);
}

}  // namespace pomex::trackers
