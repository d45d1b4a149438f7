// Tracker upload rules: which of a tracker's rules a prepared release breaks. The metadata
// enrichment calls EvaluateRules once per chosen tracker and stores the failures in the record's
// TrackerRuleFailures; the upload, the dry run and the preview only read them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/tracker_table.h"
#include "config/config.h"

namespace pomex::trackers {

// One tracker's language requirement.
struct LanguageRule {
  std::vector<std::string> Languages;  // names or codes
  bool RequireAudio = false;
  bool RequireSubs = false;
  bool RequireBoth = false;
  bool AllowOriginal = false;   // original-language audio stands in for the wanted audio
  bool ApplyIfNonDisc = false;  // skipped for disc folders
  bool ApplyIfNonBDMV = false;  // skipped for Blu-ray folders
};

struct ExtraCheckResult {
  bool Allowed = false;
  std::string Reason;  // used when not allowed
};
// A tracker's own check beyond the generic fields; called with the caller's context, record and
// logger (the logger may be null).
using ExtraCheckFunc =
    std::function<ExtraCheckResult(const Context&, const api::PreparedMetadata&, api::Logger*)>;

// One tracker's generic upload rules. The empty set has every flag off and no lists.
struct RuleSet {
  bool RequireUniqueID = false;
  bool RequireValidMISetting = false;
  bool RequireAudioLanguages = false;
  bool RequireDiscOnly = false;
  bool RequireMovieOnly = false;
  bool RequireTVOnly = false;
  std::vector<std::string> RequireHEVCForTypes;
  std::string MinResolution;  // "720p"; empty for none
  bool BlockAdult = false;
  std::string AdultMessage;
  std::optional<LanguageRule> Language;
  bool BlockDVDRip = false;
  bool BlockExternalSubs = false;
  bool BlockSingleFileFolder = false;
  bool BlockHardcodedSubs = false;
  std::vector<std::string> BlockGroups;
  // Upper-case group name to the release types for which the group is allowed.
  std::map<std::string, std::vector<std::string>> BlockGroupUnlessType;
  bool RequireSceneNFO = false;
  ExtraCheckFunc ExtraCheck;  // empty: none
};

// The per-tracker rule sets live with the UNIT3D adapters, above this framework: the composition
// root installs their lookup once at start, before any evaluation. Until then no tracker has a
// rule set of its own.
using RuleSetLookup = std::function<std::optional<RuleSet>(std::string_view tracker)>;
void SetRuleSetLookup(RuleSetLookup lookup);
// The installed lookup's answer for the tracker; none without a lookup.
std::optional<RuleSet> RulesFor(std::string_view tracker);

// A tracker family's own rules, run in place of the generic rule set, with the age of content
// measured in currentYear (UTC).
using OwnRulesFunc = std::function<std::vector<api::RuleFailure>(
    std::string_view tracker, const api::PreparedMetadata& meta, int64_t currentYear)>;

// What a tracker's home adds to the rule evaluation.
struct TrackerRuleTraits {
  OwnRulesFunc ownRules = {};  // empty: the generic rule set applies
  // Anything but a movie breaks the rules unless the release is a TV pack; the generic rule set
  // runs even when the tracker has no rule set of its own.
  bool movieOnlyUnlessTVPack = false;
};

// A class rather than an alias, so that the homes' registrars can name it ahead.
class RuleTraitsRegistry final : public TrackerTable<TrackerRuleTraits> {};

// The process-wide table the rule evaluation reads.
RuleTraitsRegistry& RuleTraits();

// Whether the tracker's rules are checked: its "check_for_rules" setting, true when unset.
bool RuleChecksEnabled(std::string_view tracker, const config::Config& cfg);

// The rules of the tracker (any case, blanks allowed) that the release breaks, in the order the
// rule sources run: the modified-release check, the metadata requirements, then the tracker's own
// rules (registered by its home) or the generic rule set. An absent result means that no rule
// source applies to the tracker, so whatever was recorded for it stays; a present list, even an
// empty one, replaces it. It never fails; the logger may be null.
std::optional<std::vector<api::RuleFailure>> EvaluateRules(const Context& ctx, std::string_view tracker,
                                                           api::Logger* logger, const api::PreparedMetadata& meta);

}  // namespace pomex::trackers
