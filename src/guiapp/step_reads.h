// What each release step reads: the settings fields and tracker sections, the request's inputs
// and the results of the steps it is built on. A step's key and a settings save's list of steps to
// run again are both made from this one table, so the two cannot disagree, and a setting that
// changes no step's output is in no key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace pomex::config {
struct Config;
}

namespace pomex::guiapp::internal {

// A request input or stored input a step's result is made from.
enum class StepInput {
  kSource,    // the release's files
  kPlaylist,  // the stored playlist choice
  kIDs,       // the external ids of the request
  kNames,     // the release-name overrides of the request
  kEdits,     // the stored description edits
};

struct StepReads {
  std::string_view step;
  // Settings by their place in the settings' JSON tree: "Section" for all of it, "Section.Field",
  // or with "*" for every entry of a map ("TorrentClients.*.URL": that field of every client).
  std::vector<std::string_view> settings;
  // The fields of a tracker's own section read, only for the trackers the step covers; "*" for
  // every field.
  std::vector<std::string_view> trackerFields;
  std::vector<StepInput> inputs;
  // The steps whose results this one is built on.
  std::vector<std::string_view> results;
};

// Every step but the upload, whose made result no setting undoes, in screen order.
const std::vector<StepReads>& stepReadsTable();
const StepReads* stepReadsOf(std::string_view step);

// Settings places that no step reads, each with why; every other field of the settings is read
// by at least one step (a test walks the settings' tree to hold that).
struct UnreadSetting {
  std::string_view place;
  std::string_view why;
};
const std::vector<UnreadSetting>& settingsReadByNoStep();

// The settings as keys read them: the JSON tree, each secret standing as a digest of its value so
// that a changed secret still moves the steps that read it while its text is never kept.
json::Value settingsTreeForKeys(const config::Config& cfg);

// The digest of what a step reads of the settings, with the tracker sections of the trackers
// given (upper-case ids); "" for a step that reads none.
std::string stepSettingsDigest(std::string_view step, const json::Value& tree,
                               const std::vector<std::string>& trackers);

// The places of what a step reads of the settings that differ between two trees, with the
// sections of the trackers given read: "Section.Field", "TorrentClients.<name>.<Field>",
// "Trackers.Trackers.<ID>.<Field>". Empty exactly when the step's settings digest is the same.
std::vector<std::string> stepSettingsChanged(std::string_view step, const json::Value& before,
                                             const json::Value& after, const std::vector<std::string>& trackers);

// The steps whose keys move from one settings tree (as settingsTreeForKeys makes them) to another,
// with the sections of the trackers given read.
std::vector<std::string> stepsMovedBySettingsTrees(const json::Value& before, const json::Value& after,
                                                   const std::vector<std::string>& trackers);

// The values at one place of the tree ("Section.Field", a tracker's field as
// "Trackers.Trackers.<ID>.<Field>"), or null when there is none.
const json::Value* settingAt(const json::Value& tree, std::string_view place);

}  // namespace pomex::guiapp::internal
