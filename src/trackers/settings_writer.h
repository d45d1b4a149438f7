// Changes to one tracker's stored settings made by an adapter (a refreshed API token). The
// program installs a writer that holds the settings lock and tells the front end, so a settings
// save with the screen's older copy does not put the old value back; without one (tests, tools)
// the change is loaded, applied and saved under a lock of this process.
#pragma once

#include <functional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::trackers {

using TrackerSettingsChange = std::function<void(config::TrackerConfig&)>;
using TrackerSettingsWriter = std::function<Status(const Context& ctx, std::string_view dbPath,
                                                   std::string_view tracker, const TrackerSettingsChange& change)>;

// The steps a change can fail at before its save: the database holding the settings did not
// open, or the settings in it did not load. A writer marks such a failure with its step, so a
// caller can name where it stopped; a failed save is returned unmarked.
extern const Error ErrStoredSettingsOpen;  // "open db"
extern const Error ErrStoredSettingsLoad;  // "load config"
// cause marked as a failure of step (one of the two above); its message is the cause's own.
Error StoredSettingsStepError(const Error& step, Error cause);

// Replaces the writer (an empty one brings back the built-in one).
void SetTrackerSettingsWriter(TrackerSettingsWriter writer);

// Applies change to the stored entry of tracker (its key matched trimmed and in any letter
// case, kept as spelled; created when missing) and saves the settings.
Status UpdateStoredTrackerSettings(const Context& ctx, std::string_view dbPath, std::string_view tracker,
                                   const TrackerSettingsChange& change);

// The built-in writer's step on a loaded settings record; the entry's key as found or made.
std::string ApplyTrackerSettingsChange(config::Config& cfg, std::string_view tracker,
                                       const TrackerSettingsChange& change);

}  // namespace pomex::trackers
