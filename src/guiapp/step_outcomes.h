// What a step's result is worth to each tracker chosen: usable, or refused with the words of the
// rule that refuses it and the step that mends it. The rules here are the ones the steps using the
// result apply (the description resolution, the dry run, the upload gate, the disc report), so a
// step reads done only when the step after it will take what it made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace pomex::guiapp::internal {

// The mend that is no step: the Trackers input (an unknown name, a tracker that refuses the release).
inline constexpr std::string_view kMendTrackers = "trackers";

struct TrackerOutcome {
  // Upper-case id; "" for an outcome of the release whatever the trackers (a playlist choice).
  std::string Tracker;
  bool Usable = false;
  std::string Why;
  // The step whose run mends the refusal, kMendTrackers, or "" when nothing in the program does.
  std::string Mend;
  // The tracker bans the release group: nothing goes out as chosen.
  bool Banned = false;
  // A dry run's, as it sent them: the screenshots of the final choice its description carried
  // (-1: not counted) and the release name.
  int64_t Images = -1;
  std::string Name;
  // A description built by an upload: the text the site took, and whether it was the user's
  // saved text rather than one the upload built.
  std::string Sent{};
  bool Edited{};
  json::Value ToJSON() const;
};
using StepOutcomes = std::vector<TrackerOutcome>;

std::string outcomesText(const StepOutcomes& outcomes);
// Outcomes as kept; a dry run's row of an older program ("Ready") reads the same.
StepOutcomes outcomesOf(std::string_view text);
json::Value outcomesJSON(const StepOutcomes& outcomes);

bool isUnknownTracker(const std::string& id);
// A field by its name in any letter case: the jobs' events name their fields each in its own way.
const json::Value* fieldAnyCase(const json::Value& v, std::string_view name);

// The chosen names no tracker of the catalog has, as typed (upper-case, trimmed).
std::vector<std::string> unknownTrackersOf(const std::vector<std::string>& trackers);

// The metadata preview's tracker rules: a tracker they block is refused.
StepOutcomes metadataOutcomes(const std::vector<std::string>& trackers, const std::vector<std::string>& blocked);
// The screenshots uploaded for the final choice against the settings' floor, for each tracker;
// unlinked names the chosen pictures the upload would still send (a partly made set says them).
StepOutcomes imagesOutcomes(const std::vector<std::string>& trackers, int64_t chosen, int64_t linked, int64_t wanted,
                            const std::vector<std::string>& unlinked = {});
// A description builder's answer: a tracker whose group's images are refused, or that has no
// description, is refused.
StepOutcomes descriptionOutcomes(const json::Value& built, const std::vector<std::string>& trackers);
// A dry run's entries, as the upload gate reads them: ready, not banned, its images not refused.
StepOutcomes dryRunOutcomes(const json::Value& preview, const std::vector<std::string>& trackers);
// Notes on each outcome what its entry sends: the release name, and how many of the final choice's
// screenshots its description carries (imageOfURL: each link's address → the image it is of).
void noteDryRunSent(StepOutcomes& outcomes, const json::Value& preview,
                    const std::map<std::string, std::string>& imageOfURL);
// The trackers whose dry run carried screenshots and a count other than `chosen`, with that
// count ("3 for AITHER"); none when every count stands.
std::vector<std::string> dryRunImageChanges(const StepOutcomes& outcomes, const std::vector<std::string>& trackers,
                                            int64_t chosen);
// A duplicate check as kept (Searched, Failed, Skipped): a tracker not searched is refused.
StepOutcomes dupeOutcomes(const json::Value& kept, const std::vector<std::string>& trackers);
// The playlists chosen on the Blu-ray folder bdmv: one the disc report leaves out is refused.
StepOutcomes playlistOutcomes(const std::string& bdmv, const std::vector<std::string>& chosen, bool useAll);

// What a step reads for the trackers chosen now, from its outcomes.
struct OutcomeVerdict {
  // "done" when usable for every tracker, "blocked" when some are refused, "failed" when none is usable.
  std::string State;
  // The refusals, each with its mend; "" when done.
  std::string Refusals;
  // Only the outcomes of the trackers chosen (and those of no tracker).
  StepOutcomes Shown;
};
// `step` is the step the verdict is of: a refusal it mends itself does not name it.
OutcomeVerdict verdictOf(const StepOutcomes& outcomes, const std::vector<std::string>& trackers,
                         std::string_view step = "");

}  // namespace pomex::guiapp::internal
