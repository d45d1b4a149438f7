// The rule evaluation: the modified-release check, the metadata requirements, then the tracker's
// own rules or the generic rule set of the tracker.
#include "trackers/rules.h"

#include "trackers/selection.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "config/config.h"
#include "trackers/catalog.h"
#include "trackers/rules_internal.h"
#include "trackers/selection.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers {

namespace {

// Guards installedRuleSetLookup. A function-local static is built on first use, so a caller that
// runs during static initialization still finds it constructed.
std::shared_mutex& ruleSetLookupMutex() {
  static std::shared_mutex mu;
  return mu;
}
// Starts empty, and must be tested before it is called, since calling an empty std::function
// throws.
RuleSetLookup& installedRuleSetLookup() {
  static RuleSetLookup lookup;
  return lookup;
}

// Hands out a copy, so the lookup runs after the shared lock is released. Run under the lock, a
// lookup that installed another one would wait on itself.
RuleSetLookup currentRuleSetLookup() {
  std::shared_lock lock(ruleSetLookupMutex());
  return installedRuleSetLookup();
}

// The generic rule set's checks, in their fixed order, each adding at most one failure.
void evaluateGenericRuleSet(const Context& ctx, const std::string& id, api::Logger* logger,
                            const api::PreparedMetadata& meta, const RuleSet& rules, bool unit3d,
                            bool movieOnlyUnlessTVPack, std::vector<api::RuleFailure>& out) {
  auto add = [&out](std::string_view rule, std::string_view reason) { out.push_back(makeRuleFailure(rule, reason)); };
  const std::string type = resolveType(meta);
  const std::string resolution = resolveResolution(meta);

  if (rules.RequireUniqueID && !meta.ValidDarodIrar) add("require_unique_id", "missing DarodIrar Unique ID");
  // For a UNIT3D tracker the settings are checked even when its rule set leaves the flag off or it
  // has none.
  if ((rules.RequireValidMISetting || unit3d) && !meta.ValidDarodIrarSettings)
    add("require_valid_mi_setting", "missing DarodIrar encode settings");
  if (rules.RequireDiscOnly && !isDiscType(meta.DiscType)) add("require_disc_only", "requires disc upload");
  // An unknown category passes this check: "tv" without a pack fails, a TV pack or an empty
  // category does not.
  if (movieOnlyUnlessTVPack && !meta.TVPack) {
    const std::string category = resolveCategory(meta);
    if (!category.empty() && category != "movie") add("require_movie_only", Sprintf("category %s is not movie", category));
  }
  if (rules.RequireMovieOnly || rules.RequireTVOnly) {
    const std::string category = resolveCategory(meta);
    // Without a category neither requirement can be judged, so the skip is only logged and adds no
    // failure.
    if (category.empty()) {
      if (logger) logger->Debugf("trackers: %s rule category check skipped (missing category)", id);
    } else {
      if (rules.RequireMovieOnly && category != "movie")
        add("require_movie_only", Sprintf("category %s is not movie", category));
      if (rules.RequireTVOnly && category != "tv") add("require_tv_only", Sprintf("category %s is not tv", category));
    }
  }
  if (!rules.RequireHEVCForTypes.empty() && hasTypeRequirement(type, rules.RequireHEVCForTypes) && !isHEVC(meta))
    add("require_hevc", Sprintf("%s requires HEVC for %s", id, type));
  // Unlike the category, a missing resolution fails as soon as a minimum is set. Otherwise the
  // ranks are compared, not the texts: with "720p" (rank 5) as the minimum, a text outside the
  // rank table gets 0 and fails too.
  if (!rules.MinResolution.empty()) {
    const std::string minimum = strings::ToLower(strings::TrimSpace(rules.MinResolution));
    if (resolution.empty()) {
      add("min_resolution", "resolution required for " + id);
    } else if (resolutionRank(resolution) < resolutionRank(minimum)) {
      add("min_resolution", Sprintf("resolution %s below %s", resolution, minimum));
    }
  }
  if (rules.BlockAdult && isAdultContent(meta)) {
    std::string message(strings::TrimSpace(rules.AdultMessage));
    if (message.empty()) message = "adult content not allowed at " + id;
    add("block_adult", message);
  }
  if (rules.BlockDVDRip && strings::EqualFold(type, "DVDRIP")) add("block_dvdrip", "DVDRip not allowed");
  if (rules.BlockExternalSubs && hasReleaseToken({"extsub", "ext-sub", "external subs", "external subtitles"}, meta))
    add("block_external_subs", "external subtitles not allowed");
  if (rules.BlockHardcodedSubs && hasReleaseToken({"hardsub", "hard-sub", "hardcoded"}, meta))
    add("block_hardcoded_subs", "hardcoded subtitles not allowed");
  if (rules.BlockSingleFileFolder && hasSingleFileFolder(meta))
    add("block_single_file_folder", "single-file folders are not allowed");
  // A release without a group passes both group checks.
  if (!rules.BlockGroups.empty()) {
    const std::string group = strings::ToUpper(strings::TrimSpace(resolveGroup(meta)));
    if (!group.empty() && containsAny({group}, rules.BlockGroups)) add("block_group", Sprintf("group %s not allowed", group));
  }
  if (!rules.BlockGroupUnlessType.empty()) {
    const std::string group = strings::ToUpper(strings::TrimSpace(resolveGroup(meta)));
    if (!group.empty()) {
      // The search is exact, so the keys must be upper case like the group: an entry under "Grp"
      // would not be found. A group without an entry is not restricted.
      auto it = rules.BlockGroupUnlessType.find(group);
      if (it != rules.BlockGroupUnlessType.end() && !hasTypeRequirement(type, it->second))
        add("block_group_unless_type", Sprintf("group %s only allowed for %s", group, strings::Join(it->second, ", ")));
    }
  }
  if (rules.RequireSceneNFO && meta.Scene && strings::TrimSpace(meta.SceneNFOPath).empty())
    add("require_scene_nfo", "scene release missing NFO");
  if (rules.RequireAudioLanguages && meta.AudioLanguages.empty())
    add("require_audio_languages", "missing audio language data");
  if (rules.Language) {
    LanguageVerdict verdict = evaluateLanguageRule(rules.Language, meta);
    if (!verdict.satisfied) add("language_rule", verdict.reason);
  }
  if (rules.ExtraCheck) {
    ExtraCheckResult r = rules.ExtraCheck(ctx, meta, logger);
    if (!r.Allowed) add("extra_check", r.Reason);
  }
}

}  // namespace

RuleTraitsRegistry& RuleTraits() {
  static RuleTraitsRegistry registry;
  return registry;
}

// An evaluation already under way keeps the copy it took; the new lookup serves the calls that
// read it afterwards.
void SetRuleSetLookup(RuleSetLookup lookup) {
  std::unique_lock lock(ruleSetLookupMutex());
  installedRuleSetLookup() = std::move(lookup);
}

std::optional<RuleSet> RulesFor(std::string_view tracker) {
  RuleSetLookup lookup = currentRuleSetLookup();
  if (!lookup) return std::nullopt;
  return lookup(NormalizeTrackerID(tracker));
}

// Gathers the failures in order, then tells "checked, nothing broken" (an empty list) from
// "nothing to check" (no value). The rule sets and the year are arguments, so a caller can fix
// both; the traits and metadata policies still come from the process-wide tables.
std::optional<std::vector<api::RuleFailure>> evaluateRulesWith(const Context& ctx, std::string_view tracker,
                                                               api::Logger* logger, const api::PreparedMetadata& meta,
                                                               const RuleSetLookup& lookup, int64_t currentYear) {
  const std::string id = NormalizeTrackerID(tracker);
  std::vector<api::RuleFailure> out;
  if (!skipsModifiedReleaseCheck(id)) {
    RenameVerdict renamed = isRenamedRelease(meta);
    if (renamed.renamed) out.push_back(makeRuleFailure("modified_release", renamed.reason));
  }
  MetadataRequirementsResult requirements = evaluateMetadataRequirements(id, meta);
  for (auto& f : requirements.failures) out.push_back(std::move(f));

  const std::optional<TrackerRuleTraits> traits = RuleTraits().Find(id);
  // Own rules end the evaluation here: the generic rule set is not even looked up, while failures
  // found above stay at the front of the list.
  if (traits && traits->ownRules) {
    for (auto& f : traits->ownRules(id, meta, currentYear)) out.push_back(std::move(f));
    return out;
  }
  const bool movieOnlyUnlessTVPack = traits && traits->movieOnlyUnlessTVPack;
  std::optional<RuleSet> rules = lookup ? lookup(id) : std::nullopt;
  const bool unit3d = unit3dmeta::BaseURL(id).has_value();
  // One source is enough for a present result. A tracker with only a metadata policy runs the
  // default RuleSet, whose checks are all off, so the list holds just the failures from above and
  // may be empty.
  if (rules || movieOnlyUnlessTVPack || unit3d || requirements.hasPolicy) {
    evaluateGenericRuleSet(ctx, id, logger, meta, rules ? *rules : RuleSet{}, unit3d, movieOnlyUnlessTVPack, out);
    return out;
  }
  // No policy means no metadata failures, so at this point the list can hold only the
  // modified-release failure.
  if (!out.empty()) return out;
  return std::nullopt;
}

bool RuleChecksEnabled(std::string_view tracker, const config::Config& cfg) {
  return trackerConfigFor(tracker, cfg).CheckForRules.value_or(true);
}

// Reads the installed lookup and the UTC year once, so the evaluation keeps the same pair even if
// another lookup is installed meanwhile.
std::optional<std::vector<api::RuleFailure>> EvaluateRules(const Context& ctx, std::string_view tracker,
                                                           api::Logger* logger, const api::PreparedMetadata& meta) {
  return evaluateRulesWith(ctx, tracker, logger, meta, currentRuleSetLookup(), Time::Now().UTC().Year());
}

}  // namespace pomex::trackers
