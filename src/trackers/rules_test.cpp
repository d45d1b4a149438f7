/*
 * Checks how one tracker's list of rule failures is assembled from the rename check, its metadata
 * policy, the AZ-family rules, built-in checks and a supplied rule set. Tests start from a release
 * that passes, spoil chosen parts, and compare the failures as text, so wording and order are both
 * fixed. Most pass their rule set in as a lookup function; the one that installs a process-wide
 * lookup has to remove it again before it ends.
 */
#include "trackers/rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "trackers/rules_internal.h"
#include "trackers/unit3dmeta/unit3dmeta.h"

namespace pomex::trackers {
namespace rules_test {

using MetaEdit = std::function<void(api::PreparedMetadata&)>;
// A fixed evaluation year keeps results independent of the day the tests run.
constexpr int64_t kEvalYear = 2024;

// Accepts messages of any level, so debug lines are recorded too, but the level itself is dropped.
// Log() takes the mutex while the test reads lines directly, so read them once evaluation has
// returned.
class RecordingLogger final : public api::Logger {
 public:
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel, std::string_view message) override {
    std::lock_guard lock(mu);
    lines.emplace_back(message);
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// A clean movie release: it passes the rename check, the metadata requirements of most trackers
// and the media-report settings check.
api::PreparedMetadata cleanMovie(const MetaEdit& edit = nullptr) {
  api::PreparedMetadata m;
  // Dots instead of blanks keep the rename check quiet although the name ends in the group. Tests
  // that want that failure swap in "Film 2020-GRP".
  m.SourcePath = "/media/Film.2020.1080p.BluRay.x264-GRP";
  m.Release.Category = "MOVIE";
  m.Release.Group = "GRP";
  m.Release.Resolution = "1080p";
  m.Release.Year = 2020;
  m.ValidDarodIrar = true;
  m.ValidDarodIrarSettings = true;
  m.AudioLanguages = {"English"};
  // This id must equal the TMDB record's own id below (11 and 11), or the record would not count
  // as fetched metadata.
  m.ExternalIDs.TMDBID = 11;
  m.ExternalIDs.IMDBID = 12;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->TMDBID = 11;
  m.ExternalMetadata.TMDB->Title = "Film";
  m.ExternalMetadata.TMDB->OriginCountry = {"US"};
  // Runs last, so an edit can override any default above, including the TMDB record, which exists
  // by now and can be dereferenced.
  if (edit) edit(m);
  return m;
}

// Keeps two outcomes apart: "<absent>" means no source of rules had anything to say, while an
// empty list means rules applied and passed. Severity is left out, so tests that care about it
// must read the failures themselves.
std::vector<std::string> rulesOf(const std::optional<std::vector<api::RuleFailure>>& failures) {
  std::vector<std::string> out;
  if (!failures) return {"<absent>"};
  for (const auto& f : *failures) out.push_back(f.Rule + ": " + f.Reason);
  return out;
}

// The id is compared exactly, so pass the tracker in upper case, the form the evaluation asks for.
// Both arguments are captured by value, so the lookup stays valid after the caller's rule set is
// gone, though anything an ExtraCheck captured by reference must still outlive it.
RuleSetLookup lookupFor(std::string tracker, RuleSet rules) {
  return [tracker, rules](std::string_view id) -> std::optional<RuleSet> {
    if (id == tracker) return rules;
    return std::nullopt;
  };
}

// Fixes the context and the year, so a test names just what it varies. The lookup goes in as an
// argument and nothing is installed process-wide.
std::optional<std::vector<api::RuleFailure>> eval(std::string_view tracker, const api::PreparedMetadata& meta,
                                                  const RuleSetLookup& lookup = nullptr, api::Logger* logger = nullptr) {
  return evaluateRulesWith(Context::Background(), tracker, logger, meta, lookup, kEvalYear);
}

TEST(EvaluateRules, WhichSourcesApply) {
  // Has blanks and ends in the group, which is enough to trip the rename check for trackers that
  // run it.
  const api::PreparedMetadata renamed = cleanMovie([](auto& m) { m.SourcePath = "/media/Film 2020-GRP"; });
  EXPECT_EQ(rulesOf(eval(" ptp ", cleanMovie())), rulesOf(eval("PTP", cleanMovie())));
  // Pins the actual value; the comparison above would also hold if both spellings gave the same
  // wrong result.
  EXPECT_EQ(rulesOf(eval("PTP", cleanMovie())), std::vector<std::string>{});
  // MANUAL: no rename check, no policy, no rule set.
  EXPECT_EQ(rulesOf(eval("MANUAL", renamed)), std::vector<std::string>{"<absent>"});
  // A tracker with none of the sources.
  EXPECT_EQ(rulesOf(eval("FL", cleanMovie())), std::vector<std::string>{"<absent>"});
  // The same tracker gave "<absent>" for the clean release. A rename failure alone is enough to
  // produce a list, so absence depends on the release as well as on the tracker.
  EXPECT_EQ(rulesOf(eval("fl", renamed)),
            std::vector<std::string>{"modified_release: source appears renamed or modified from its original release "
                                     "name; verify the file hash and source provenance"});
  // A UNIT3D tracker without a rule set of its own: only the encode-settings check.
  EXPECT_EQ(rulesOf(eval("BLU", cleanMovie())), std::vector<std::string>{});
  // The clean release gave an empty list rather than "<absent>", because the encode-settings check
  // did apply to BLU.
  EXPECT_EQ(rulesOf(eval("BLU", cleanMovie([](auto& m) { m.ValidDarodIrarSettings = false; }))),
            std::vector<std::string>{"require_valid_mi_setting: missing DarodIrar encode settings"});
  // An installed rule set makes a non-UNIT3D tracker run the generic rules, without the UNIT3D check.
  RuleSet unique;
  // The release fails on both the unique id and the settings flag, but just the first is reported:
  // this rule set doesn't ask for the settings.
  unique.RequireUniqueID = true;
  EXPECT_EQ(rulesOf(eval("FL", cleanMovie([](auto& m) {
              m.ValidDarodIrar = false;
              m.ValidDarodIrarSettings = false;
            }), lookupFor("FL", unique))),
            std::vector<std::string>{"require_unique_id: missing DarodIrar Unique ID"});
}

TEST(EvaluateRules, AZFamilyRunsOnlyItsOwnRules) {
  // Even with the settings flag off, no generic rule runs for the three sites.
  auto m = cleanMovie([](auto& m) {
    m.ValidDarodIrarSettings = false;
    m.ExternalMetadata.TMDB->OriginCountry = {"JP"};
  });
  // The supplied rule set asks for two things the release lacks, and AZ still reports nothing, so
  // it is ignored for this family.
  RuleSet strict;
  strict.RequireUniqueID = true;
  strict.RequireValidMISetting = true;
  m.ValidDarodIrar = false;
  EXPECT_EQ(rulesOf(eval("AZ", m, lookupFor("AZ", strict))), std::vector<std::string>{});
  // The Japanese origin that suits AZ is what fails on CZ.
  EXPECT_EQ(rulesOf(eval("cz", m)), std::vector<std::string>{"country_redirect: Asian content belongs on AvistaZ"});
}

TEST(EvaluateRules, OrderOfSources) {
  // modified_release, then the metadata requirement, then the AZ-family failure.
  auto m = cleanMovie([](auto& m) {
    // The three edits trigger one source apiece: the name the rename check, the cleared ids the
    // metadata policy, and the French origin the AZ-family rule. The TMDB record stays in place,
    // but AZ asks for ids and the record does not stand in for them.
    m.SourcePath = "/media/Film 2020-GRP";
    m.ExternalIDs = {};
    m.ExternalMetadata.TMDB->OriginCountry = {"FR"};
  });
  EXPECT_EQ(rulesOf(eval("AZ", m)),
            (std::vector<std::string>{
                "modified_release: source appears renamed or modified from its original release name; verify the "
                "file hash and source provenance",
                "require_metadata_id: missing required TMDB ID or IMDb ID",
                "country_redirect: non-Asian western content belongs on CinemaZ"}));
  // rulesOf() hides severity, so it is read here. The metadata failure says "blocking" outright,
  // while the other two leave it empty.
  auto failures = eval("AZ", m);
  ASSERT_TRUE(failures);
  EXPECT_EQ((*failures)[0].Severity, "");
  EXPECT_EQ((*failures)[1].Severity, "blocking");
  EXPECT_EQ((*failures)[2].Severity, "");
}

TEST(EvaluateRules, PTPMovieOnly) {
  // The category is lower-cased in the message. The IMDb id from cleanMovie() keeps PTP's metadata
  // warning out of these lists.
  EXPECT_EQ(rulesOf(eval("PTP", cleanMovie([](auto& m) { m.Release.Category = "TV"; }))),
            std::vector<std::string>{"require_movie_only: category tv is not movie"});
  // A TV pack is let through where a plain TV release is refused.
  EXPECT_EQ(rulesOf(eval("PTP", cleanMovie([](auto& m) {
              m.Release.Category = "TV";
              m.TVPack = true;
            }))),
            std::vector<std::string>{});
  // With no category there is nothing to compare, so the movie rule is skipped rather than failed.
  EXPECT_EQ(rulesOf(eval("PTP", cleanMovie([](auto& m) { m.Release.Category.clear(); }))), std::vector<std::string>{});
}

// rules fills an empty RuleSet, and a null meta leaves the clean movie as it is.
struct GenericCase {
  const char* name;
  std::function<void(RuleSet&)> rules;
  MetaEdit meta;
  std::vector<std::string> want;
};

// TST brings no failures of its own, so the lists hold just what the rule set produced.
// Resolutions are compared by rank: "4K" is outside the table and ranks 0, so it falls below even
// 480i, while an unknown minimum such as "hd" can't be undercut and never fails.
TEST(EvaluateRules, GenericRuleSet) {
  // Missing data is not treated alike across rules. A missing group passes both group rules, after
  // the tag has been tried ("-Tagged" becomes TAGGED). A missing type passes the HEVC rule but
  // fails the rule that allows a group only for certain types. A missing resolution fails the
  // minimum, yet a missing category passes.
  const GenericCase cases[] = {
      {"disc only", [](auto& r) { r.RequireDiscOnly = true; }, nullptr, {"require_disc_only: requires disc upload"}},
      {"disc only with a disc", [](auto& r) { r.RequireDiscOnly = true; }, [](auto& m) { m.DiscType = "bdmv"; }, {}},
      {"movie only", [](auto& r) { r.RequireMovieOnly = true; }, [](auto& m) { m.Release.Category = "TV"; },
       {"require_movie_only: category tv is not movie"}},
      {"tv only", [](auto& r) { r.RequireTVOnly = true; }, nullptr, {"require_tv_only: category movie is not tv"}},
      {"tv only without a category", [](auto& r) { r.RequireTVOnly = true; }, [](auto& m) { m.Release.Category.clear(); },
       {}},
      {"HEVC for encodes", [](auto& r) { r.RequireHEVCForTypes = {"encode"}; }, [](auto& m) { m.Type = "ENCODE"; },
       {"require_hevc: TST requires HEVC for ENCODE"}},
      {"HEVC for encodes, HEVC given", [](auto& r) { r.RequireHEVCForTypes = {"ENCODE"}; },
       [](auto& m) { m.Type = "ENCODE"; m.VideoCodec = "HEVC"; }, {}},
      {"HEVC, no type", [](auto& r) { r.RequireHEVCForTypes = {"ENCODE"}; }, nullptr, {}},
      {"resolution missing", [](auto& r) { r.MinResolution = "720p"; }, [](auto& m) { m.Release.Resolution.clear(); },
       {"min_resolution: resolution required for TST"}},
      {"resolution below", [](auto& r) { r.MinResolution = " 720P "; }, [](auto& m) { m.Release.Resolution = "576p"; },
       {"min_resolution: resolution 576p below 720p"}},
      {"resolution outside the table ranks 0", [](auto& r) { r.MinResolution = "480i"; },
       [](auto& m) { m.Release.Resolution = "4K"; }, {"min_resolution: resolution 4k below 480i"}},
      {"unknown minimum never fails", [](auto& r) { r.MinResolution = "hd"; },
       [](auto& m) { m.Release.Resolution = "4K"; }, {}},
      {"adult with a blank message", [](auto& r) { r.BlockAdult = true; r.AdultMessage = " "; },
       [](auto& m) { m.Release.Genre = "Adult"; }, {"block_adult: adult content not allowed at TST"}},
      {"adult with a message", [](auto& r) { r.BlockAdult = true; r.AdultMessage = " no adult here "; },
       [](auto& m) { m.Release.Genre = "xxx"; }, {"block_adult: no adult here"}},
      {"DVDRip", [](auto& r) { r.BlockDVDRip = true; }, [](auto& m) { m.Type = "dvdrip"; },
       {"block_dvdrip: DVDRip not allowed"}},
      {"external subs", [](auto& r) { r.BlockExternalSubs = true; }, [](auto& m) { m.Release.Other = {"ExtSub"}; },
       {"block_external_subs: external subtitles not allowed"}},
      {"hardcoded subs", [](auto& r) { r.BlockHardcodedSubs = true; }, [](auto& m) { m.ReleaseName = "Film.HC.HardSub"; },
       {"block_hardcoded_subs: hardcoded subtitles not allowed"}},
      {"single-file folder", [](auto& r) { r.BlockSingleFileFolder = true; },
       [](auto& m) { m.FileList = {m.SourcePath + "/film.mkv"}; },
       {"block_single_file_folder: single-file folders are not allowed"}},
      {"blocked group", [](auto& r) { r.BlockGroups = {" grp "}; }, nullptr, {"block_group: group GRP not allowed"}},
      {"blocked group from the tag", [](auto& r) { r.BlockGroups = {"tagged"}; },
       [](auto& m) { m.Release.Group.clear(); m.Tag = "-Tagged"; }, {"block_group: group TAGGED not allowed"}},
      {"no group passes", [](auto& r) { r.BlockGroups = {"GRP"}; r.BlockGroupUnlessType = {{"GRP", {"REMUX"}}}; },
       [](auto& m) { m.Release.Group.clear(); }, {}},
      {"group only for some types", [](auto& r) { r.BlockGroupUnlessType = {{"GRP", {"REMUX", "WEBDL"}}}; },
       [](auto& m) { m.Type = "ENCODE"; }, {"block_group_unless_type: group GRP only allowed for REMUX, WEBDL"}},
      {"group allowed for its type", [](auto& r) { r.BlockGroupUnlessType = {{"GRP", {"remux"}}}; },
       [](auto& m) { m.Type = "REMUX"; }, {}},
      {"group with no type fails", [](auto& r) { r.BlockGroupUnlessType = {{"GRP", {"REMUX"}}}; }, nullptr,
       {"block_group_unless_type: group GRP only allowed for REMUX"}},
      {"scene NFO", [](auto& r) { r.RequireSceneNFO = true; }, [](auto& m) { m.Scene = true; m.SceneNFOPath = " "; },
       {"require_scene_nfo: scene release missing NFO"}},
      {"audio languages", [](auto& r) { r.RequireAudioLanguages = true; }, [](auto& m) { m.AudioLanguages.clear(); },
       {"require_audio_languages: missing audio language data"}},
      {"language rule", [](auto& r) {
         // The rule has to be created before its members can be set through the arrow. The release
         // carries English audio alone, so French is missing.
         r.Language = LanguageRule{};
         r.Language->Languages = {"french"};
         r.Language->RequireAudio = true;
       }, nullptr, {"language_rule: requires audio in french"}},
      {"extra check with an empty reason", [](auto& r) {
         // false refuses the release, and the blank reason is replaced by the general text.
         r.ExtraCheck = [](const Context&, const api::PreparedMetadata&, api::Logger*) {
           return ExtraCheckResult{false, "  "};
         };
       }, nullptr, {"extra_check: rule requirement not met"}},
      {"extra check allowing", [](auto& r) {
         // The group is GRP, so the first member is true and the reason beside it goes unused.
         r.ExtraCheck = [](const Context&, const api::PreparedMetadata& m, api::Logger*) {
           return ExtraCheckResult{m.Release.Group == "GRP", "wrong group"};
         };
       }, nullptr, {}},
      {"several rules in table order", [](auto& r) {
         // The rules are switched on in a different order from the expected failures, so the
         // evaluation's own order decides the list. It also carries on after the first failure,
         // which is why all four appear.
         r.RequireUniqueID = true;
         r.BlockGroups = {"GRP"};
         r.RequireDiscOnly = true;
         r.MinResolution = "2160p";
       }, [](auto& m) { m.ValidDarodIrar = false; },
       {"require_unique_id: missing DarodIrar Unique ID", "require_disc_only: requires disc upload",
        "min_resolution: resolution 1080p below 2160p", "block_group: group GRP not allowed"}},
  };
  for (const auto& c : cases) {
    // A new rule set per case, so switches from one case don't stay on for the next.
    RuleSet rules;
    c.rules(rules);
    // The tracker goes in as "tst" while the lookup knows "TST", so each case also relies on the
    // name being upper-cased before the lookup.
    EXPECT_EQ(rulesOf(eval("tst", cleanMovie(c.meta), lookupFor("TST", rules))), c.want) << c.name;
  }
}

TEST(EvaluateRules, ExtraCheckGetsTheCallersValuesAndCategoryDebugLine) {
  RecordingLogger logger;
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Cancelled before the evaluation starts, yet the extra check still runs and sees the cancelled
  // context. Stopping early is left to the check itself.
  cancel();
  RuleSet rules;
  rules.RequireMovieOnly = true;
  bool sawCancelled = false;
  api::Logger* sawLogger = nullptr;
  // The rule set is copied into the lookup, but these references still point at this test's
  // locals, which outlive the evaluation.
  rules.ExtraCheck = [&](const Context& c, const api::PreparedMetadata& m, api::Logger* l) {
    sawCancelled = c.Done();
    sawLogger = l;
    // The path is set, so this yields false and the check's own reason must come back as the
    // failure.
    return ExtraCheckResult{m.SourcePath.empty(), "checked"};
  };
  auto failures = evaluateRulesWith(ctx, "TST", &logger, cleanMovie([](auto& m) { m.Release.Category.clear(); }),
                                    lookupFor("TST", rules), kEvalYear);
  EXPECT_EQ(rulesOf(failures), std::vector<std::string>{"extra_check: checked"});
  EXPECT_TRUE(sawCancelled);
  EXPECT_EQ(sawLogger, &logger);
  // The skipped movie rule leaves this line instead of a failure. Comparing the whole list also
  // shows that nothing else was logged.
  EXPECT_EQ(logger.lines, std::vector<std::string>{"trackers: TST rule category check skipped (missing category)"});
}

TEST(EvaluateRules, InstalledLookupIsUsedByThePublicEntry) {
  RuleSet rules;
  rules.RequireDiscOnly = true;
  // Replaces state shared by the whole process, which RulesFor() and EvaluateRules() read.
  SetRuleSetLookup(lookupFor("FL", rules));
  EXPECT_TRUE(RulesFor(" fl ").has_value());
  // BLU is not in the installed lookup, so it has no rule set here even though evaluation runs a
  // check of its own for it.
  EXPECT_FALSE(RulesFor("BLU").has_value());
  EXPECT_EQ(rulesOf(EvaluateRules(Context::Background(), "fl", nullptr, cleanMovie())),
            std::vector<std::string>{"require_disc_only: requires disc upload"});
  // Without this reset the FL rule would stay in force for later users of the public entry. The
  // checks above are EXPECTs, so a failing one still reaches this line.
  SetRuleSetLookup(nullptr);
  EXPECT_FALSE(RulesFor("FL").has_value());
  EXPECT_EQ(rulesOf(EvaluateRules(Context::Background(), "fl", nullptr, cleanMovie())),
            std::vector<std::string>{"<absent>"});
}

TEST(EvaluateRules, UNIT3DBaseAddressesComeFromTheDefaults) {
  auto aither = unit3dmeta::BaseURL(" aither ");
  // ASSERT stops the test before an empty result is dereferenced. The lookup trims the id and
  // accepts lower case.
  ASSERT_TRUE(aither);
  EXPECT_TRUE(aither->starts_with("https://"));
  EXPECT_FALSE(unit3dmeta::BaseURL("ANT"));  // has a url in the defaults, but is not of the UNIT3D kind
  EXPECT_FALSE(unit3dmeta::BaseURL(""));
}

}  // namespace rules_test
}  // namespace pomex::trackers
