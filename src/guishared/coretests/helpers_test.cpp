/*
 * Checks the helpers that turn a request and a prepared record into the data an upload works with.
 * Tracker names are trimmed and brought to one letter case; requests are signed, so that equal
 * overrides can be recognised, and applied to a record that may already carry tracker blocks,
 * matches and rule failures. Dupe summaries are folded into the same kind of record. The helpers
 * are called directly, with no core built, and the package functions that some of them need mostly
 * come from the shared kHelperFns.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/errors_internal.h"
#include "core/request_apply_internal.h"
#include "core/signature_internal.h"
#include "core/test_fakes.h"
#include "core/tracker_names_internal.h"
#include "core/tracker_state_internal.h"
#include "guishared/coretests/test_wiring.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

// Shared by the tests that do not look at call counts. The test that counts derivations makes its
// own instance, so calls made elsewhere cannot enter its numbers.
const TestFunctions kHelperFns;

using Names = std::vector<std::string>;

TEST(TrackerNamesTest, Normalising) {
  // Names are trimmed and upper-cased, blanks dropped and repeats removed, keeping first
  // appearance: "ptp " finds PTP already there, so only HDB is added from the second list.
  EXPECT_EQ(mergeTrackerRemovals({" blu", "", "PTP"}, {"ptp ", "hdb"}), (Names{"BLU", "PTP", "HDB"}));
  EXPECT_TRUE(mergeTrackerRemovals({}, {}).empty());
  EXPECT_EQ(splitTrackerLabel("a, b ,A"), (Names{"A", "B"}));
  EXPECT_TRUE(splitTrackerLabel("  ").empty());
  // One entry may be a label of several trackers, so it is split before comparing. A blank name
  // matches nothing.
  EXPECT_TRUE(matchedTrackerForUpload({"BLU, ptp"}, " PTP"));
  EXPECT_FALSE(matchedTrackerForUpload({"BLU"}, " "));
  EXPECT_EQ(normalizeDescriptionBuilderGroupKey(" ", {" PTP", "BLU"}), "ptp");
  EXPECT_EQ(normalizeDescriptionBuilderGroupKey(" Group ", {"PTP"}), "group");
}

TEST(TrackerNamesTest, SetsAndApplied) {
  EXPECT_TRUE(sameTrackerSet({"ptp", " BLU ", ""}, {"BLU", "PTP"}));
  // Blanks and order do not count above, but repeats do: one name is not the same set as that name
  // twice.
  EXPECT_FALSE(sameTrackerSet({"PTP"}, {"PTP", "ptp"}));
  EXPECT_TRUE(requestedTrackersRemoveApplied({"HDB", "PTP"}, {" hdb "}));
  EXPECT_FALSE(requestedTrackersRemoveApplied({"HDB", "PTP"}, {"BLU"}));
  EXPECT_TRUE(requestedTrackersRemoveApplied({"HDB"}, {}));
  EXPECT_TRUE(requestedTrackerIDsApplied({{"ptp", "123"}}, {{" PTP ", " 123 "}}));
  EXPECT_TRUE(requestedTrackerIDsApplied({{"ptp", "123"}}, {{"BLU", ""}}));
  EXPECT_FALSE(requestedTrackerIDsApplied({{"ptp", "123"}}, {{"BLU", "9"}}));
}

TEST(TrackerNamesTest, ExplicitEmptyResolution) {
  auto cfg = config::Config{};
  cfg.Trackers.DefaultTrackers = {"blu", "ptp"};
  api::NopLogger log;
  // Removing the one requested tracker must give an explicitly empty list, not a fall back to the
  // defaults, or the request would run on trackers it never named.
  auto r = resolveTrackersPreservingExplicitEmpty({"HDB"}, {"hdb"}, cfg, log, false, false, kHelperFns);
  EXPECT_TRUE(r.explicitlyEmpty);
  EXPECT_TRUE(r.trackers.empty());
  // With the first flag set the defaults join the requested names: HDB, BLU and PTP, less HDB and
  // PTP, leaves BLU, so the list is not explicitly empty.
  r = resolveTrackersPreservingExplicitEmpty({"HDB"}, {"hdb", "PTP"}, cfg, log, true, true, kHelperFns);
  EXPECT_FALSE(r.explicitlyEmpty);
  EXPECT_EQ(r.trackers, (Names{"BLU"}));
  r = resolveTrackersPreservingExplicitEmpty({}, {}, cfg, log, false, false, kHelperFns);
  EXPECT_EQ(r.trackers, (Names{"BLU", "PTP"}));
  r = resolveTrackersPreservingExplicitEmpty({"hdb"}, {}, cfg, log, true, false, kHelperFns);
  EXPECT_EQ(r.trackers, (Names{"BLU", "PTP", "HDB"}));
}

TEST(SignatureTest, DeterministicAndEmptyWhenUnset) {
  api::Request a;
  EXPECT_EQ(requestOverrideSignature(a, "/r"), "");
  a.ExternalIDOverrides.TMDBID = 5;
  a.TorrentOverrides.NoHash = true;
  api::Request b = a;
  EXPECT_EQ(requestOverrideSignature(a, "/r"), requestOverrideSignature(b, "/r"));
  EXPECT_NE(requestOverrideSignature(a, "/r"), "");
  b.TorrentOverrides.NoHash = false;
  EXPECT_NE(requestOverrideSignature(a, "/r"), requestOverrideSignature(b, "/r"));
  // A selection for the path counts as an override of that id.
  api::Request c;
  api::ExternalIDSelection sel;
  sel.TMDBID = 5;
  // The key is cleaned before it is compared with the release path, so "/r/./" selects for "/r".
  c.ExternalIDSelections["/r/./"] = sel;
  api::Request d;
  d.ExternalIDOverrides.TMDBID = 5;
  EXPECT_EQ(requestOverrideSignature(c, "/r"), requestOverrideSignature(d, "/r"));
}

// Only fields that are set are written, as name=value parts joined by bars. Set means given, not
// non-zero: false and index 0 appear, and a blank category leaves "category=" with nothing after
// it.
TEST(SignatureTest, WrittenParts) {
  struct Case {
    const char* name;
    std::function<void(api::Request&)> set;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"nothing set", [](api::Request&) {}, ""},
      {"set false still counts", [](api::Request& r) { r.ReleaseNameOverrides.NoTag = false; }, "noTag=false"},
      {"blank text kept as set",
       [](api::Request& r) {
         r.ExternalIDOverrides.TMDBID = 603;
         r.ReleaseNameOverrides.Category = "  ";
       },
       "tmdb=603|category="},
      {"hash and host trimmed and lower-cased",
       [](api::Request& r) {
         r.TorrentOverrides.InfoHash = " ABCDEF ";
         r.ImageHostOverrides.PreferredHost = " ImgBox ";
       },
       "infohash=abcdef|imageHost=imgbox"},
      {"screenshot parts",
       [](api::Request& r) {
         r.ScreenshotOverrides.ManualFrames = {120, 3600};
         r.ScreenshotOverrides.ComparisonPaths = {"a.png", "b.png"};
         r.ScreenshotOverrides.ComparisonPrimaryIndex = 0;
       },
       "manualFrames=[120 3600]|comparisonPaths=a.png,b.png|comparisonPrimaryIndex=0"},
      {"fixed order across groups",
       [](api::Request& r) {
         // Assigned in another order than the expected text, which shows that the order is the
         // signature's own. Values here are trimmed but keep their case, unlike the hash and host
         // above.
         r.TrackerSiteOverrides.TIK.DiscType = " BD50 ";
         r.TrackerConfigOverrides.Anon = true;
         r.MetadataOverrides.Distributor = " Criterion ";
         r.ReleaseNameOverrides.Tag = " GRP ";
         r.ExternalIDOverrides.MALID = -1;
         r.ClientOverrides.ForceRecheck = true;
       },
       "mal=-1|tag=GRP|distributor=Criterion|anon=true|tikDiscType=BD50|forceRecheck=true"},
      {"parts outside the signature",
       [](api::Request& r) {
         r.ReleaseNameOverrides.UseSeasonEpisode = true;
         r.ScreenshotOverrides.MenuPaths = {"m.png"};
       },
       ""},
  };
  for (const auto& c : cases) {
    api::Request r;
    c.set(r);
    EXPECT_EQ(requestOverrideSignature(r, "/r"), c.want) << c.name;
  }
  // A record signs its own groups the same way.
  api::PreparedMetadata m;
  m.ReleaseNameOverrides.ManualYear = 1999;
  m.ScreenshotOverrides.ComparisonPrimaryIndex = 2;
  EXPECT_EQ(metaOverrideSignature(m), "manualYear=1999|comparisonPrimaryIndex=2");
}

TEST(RequestHelpersTest, SinglePathAndRemovals) {
  EXPECT_EQ(singleReleasePath({"/a", "/a"}).value(), "/a");
  EXPECT_EQ(singleReleasePath({"/a", "/b"}).error(), ErrInvalidInput);
  EXPECT_EQ(singleReleasePath({}).error(), ErrInvalidInput);

  api::PreparedMetadata m;
  m.TrackersRemove = {"hdb", "BLU"};
  m.MatchedTrackers = {"blu"};
  m.BlockedTrackers = {{"PTP", {"dupe"}}};
  api::Request r;
  r.TrackersRemove = {" ant"};
  // The request's own removals come first, then the record's. BLU was matched, so ignoring dupes
  // for it, or skipping the dupe check, lifts its removal; HDB was removed without a match and
  // stays. A dry run takes the request's removals alone and also works on a record without blocks.
  EXPECT_EQ(requestPreparedMetaTrackersRemove(m, r), (Names{"ANT", "HDB", "BLU"}));
  r.IgnoreDupesFor = {"BLU"};
  EXPECT_EQ(requestPreparedMetaTrackersRemove(m, r), (Names{"ANT", "HDB"}));
  r.IgnoreDupesFor.clear();
  r.SkipDupeCheck = true;
  EXPECT_EQ(requestPreparedMetaTrackersRemove(m, r), (Names{"ANT", "HDB"}));
  r.SkipDupeCheck = false;
  r.Options.DryRun = true;
  EXPECT_EQ(requestPreparedMetaTrackersRemove(m, r), (Names{"ANT"}));
  EXPECT_TRUE(trackerDryRunProcessingMeta(m, r).BlockedTrackers.empty());
  r.Options.DryRun = false;
  EXPECT_EQ(trackerDryRunProcessingMeta(m, r).BlockedTrackers.size(), 1u);
}

TEST(TrackerStateTest, SummaryIntoRecord) {
  api::PreparedMetadata m;
  // Dupe reasons of an earlier check are cleared before the new ones go in. PTP keeps its claim,
  // HDB is left with no reason and drops out, and ANT, which had none to lose, stays with its
  // empty list.
  m.BlockedTrackers = {{"PTP", {"dupe", "claim"}}, {"HDB", {"dupe"}}, {"ANT", {}}};
  api::DupeCheckSummary s;
  api::DupeCheckResult two;
  two.Tracker = "blu, aither";
  two.HasDupes = true;
  two.Match.MatchedDownload = " https://x/dl ";
  two.Match.MatchedID = " 7 ";
  api::DupeCheckResult again = two;
  again.Tracker = "BLU";
  api::DupeCheckResult failed;
  failed.Tracker = "FL";
  failed.Status = "FAILED ";
  api::DupeCheckResult skippedText;
  // A failed check blocks the tracker like a dupe, but the status "skipped" alone does not: TL is
  // not in the expected map.
  skippedText.Tracker = "TL";
  skippedText.Status = "skipped";
  s.Results = {two, again, failed, skippedText};
  applyDupeSummaryToPreparedMeta(&m, s);
  BlockMap want = {{"PTP", {"claim"}}, {"ANT", {}}, {"BLU", {"dupe"}}, {"AITHER", {"dupe"}}, {"FL", {"dupe"}}};
  EXPECT_EQ(m.BlockedTrackers, want);
  ASSERT_EQ(m.CrossSeedTorrents.size(), 2u);
  EXPECT_EQ(m.CrossSeedTorrents[0].Tracker, "BLU");
  EXPECT_EQ(m.CrossSeedTorrents[0].TorrentID, "7");
  EXPECT_EQ(m.CrossSeedTorrents[1].Tracker, "AITHER");
}

TEST(TrackerStateTest, MapsAndNames) {
  BlockMap m = {{"A", {"dupe"}}, {"B", {}}};
  // An empty tracker list means no trackers, not all of them, so the map comes back unchanged.
  auto same = removeTrackerBlockReasonForTrackers(m, "dupe", {});
  EXPECT_EQ(same, m);
  EXPECT_EQ(removeTrackerDupeBlockReason(m), (BlockMap{{"B", {}}}));
  BlockMap empty;
  addTrackerBlockReason(empty, "  ", "dupe");
  addTrackerBlockReason(empty, "A", " ");
  EXPECT_TRUE(empty.empty());
  // With nothing reviewed the list comes back as it was, blank name included; once a name is
  // reviewed, blanks are dropped as well.
  EXPECT_EQ(removeReviewedTrackerNames({" ", "blu"}, {}), (Names{" ", "blu"}));
  EXPECT_EQ(removeReviewedTrackerNames({" ", "blu"}, {"PTP"}), (Names{"blu"}));
  EXPECT_TRUE(removeReviewedTrackerNames({" ", "blu"}, {"BLU"}).empty());
  EXPECT_TRUE(containsTrackerName({" blu "}, "BLU"));
}

TEST(TrackerStateTest, PathedResults) {
  api::DupeCheckSummary s;
  s.Notes = {"n"};
  api::DupeCheckResult old;
  old.Tracker = "HDB";
  // This note, trimmed, marks a result as pathed. HDB is therefore taken out and folded with the
  // new BLU into one sorted label at the end, while PTP keeps its own result.
  old.Notes = {" Pathed torrent match found; skipping dupe search"};
  api::DupeCheckResult other;
  other.Tracker = "PTP";
  s.Results = {old, other};
  auto out = appendPathedDupeResults(s, {"blu"});
  ASSERT_EQ(out.Results.size(), 2u);
  EXPECT_EQ(out.Results[1].Tracker, "BLU, HDB");
  EXPECT_TRUE(out.Results[1].HasDupes);
  EXPECT_EQ(out.Results[1].Status, "completed");
  EXPECT_EQ(out.Notes, (Names{"n"}));
  EXPECT_EQ(appendPathedDupeResults(api::DupeCheckSummary{}, {}), api::DupeCheckSummary{});
}

// X is a pathed match, so it is removed, blocked and has a torrent. Y is removed without a match
// and Z has a claim beside its dupe; Y's removal and Z's claim must survive when dupes are waived.
api::PreparedMetadata dupeRecord() {
  api::PreparedMetadata m;
  m.MatchedTrackers = {"X"};
  m.TrackersRemove = {"X", "Y"};
  m.BlockedTrackers = {{"X", {"dupe"}}, {"Z", {"dupe", "claim"}}};
  api::UploadedTorrent cs;
  cs.Tracker = "x";
  m.CrossSeedTorrents = {cs};
  m.TrackerIDs = {{"ptp", "1"}};
  return m;
}

TEST(RequestApplyTest, DuplicateChoices) {
  api::NopLogger log;
  config::Config cfg;
  api::Request skip;
  skip.TrackersRemove = {" hdb "};
  skip.SkipDupeCheck = true;
  auto m = *applyRequestToPreparedMetaWithDerivedFields(log, true, dupeRecord(), skip, cfg, kHelperFns);
  EXPECT_EQ(m.TrackersRemove, (Names{"HDB", "Y"}));
  EXPECT_TRUE(m.MatchedTrackers.empty());
  EXPECT_EQ(m.BlockedTrackers, (BlockMap{{"Z", {"claim"}}}));
  EXPECT_TRUE(m.CrossSeedTorrents.empty());

  api::Request ignore;
  // Ignoring one tracker touches only that one: X loses its match, removal, block and torrent,
  // while Z keeps its dupe reason, which skipping the whole check took away.
  ignore.IgnoreDupesFor = {"x"};
  m = *applyRequestToPreparedMetaWithDerivedFields(log, true, dupeRecord(), ignore, cfg, kHelperFns);
  EXPECT_EQ(m.TrackersRemove, (Names{"Y"}));
  EXPECT_TRUE(m.MatchedTrackers.empty());
  EXPECT_EQ(m.BlockedTrackers, (BlockMap{{"Z", {"dupe", "claim"}}}));
  EXPECT_TRUE(m.CrossSeedTorrents.empty());
  // A removal the request states itself outweighs the waiver, so X is back in the list.
  ignore.TrackersRemove = {"X"};
  m = *applyRequestToPreparedMetaWithDerivedFields(log, true, dupeRecord(), ignore, cfg, kHelperFns);
  EXPECT_EQ(m.TrackersRemove, (Names{"X", "Y"}));
}

// Only the derive flag recomputes the audio policy and the release name here, and a failure of
// either comes back instead of a record.
TEST(RequestApplyTest, DeriveFlagRecomputesLocally) {
  api::NopLogger log;
  config::Config cfg;
  TestFunctions counted;
  ASSERT_TRUE(applyRequestToPreparedMetaWithDerivedFields(log, false, dupeRecord(), {}, cfg, counted));
  EXPECT_EQ(counted.audioPolicies + counted.releaseNames, 0);
  ASSERT_TRUE(applyRequestToPreparedMetaWithDerivedFields(log, true, dupeRecord(), {}, cfg, counted));
  EXPECT_EQ(counted.audioPolicies, 1);
  EXPECT_EQ(counted.releaseNames, 1);

  // The program's own functions derive the fields too.
  const auto program = guishared::NewPackageFunctions();
  auto derived = applyRequestToPreparedMetaWithDerivedFields(log, true, dupeRecord(), {}, cfg, *program);
  ASSERT_TRUE(derived) << derived.error().Message();
}

TEST(RequestApplyTest, OverridesAndFilters) {
  api::NopLogger log;
  config::Config cfg;
  api::PreparedMetadata base;
  base.Trackers = {"A"};
  base.Distributor = "keep";
  base.DescriptionGroups = {api::DescriptionBuilderGroup{}};
  base.ExternalMetadata.TMDB = api::TMDBMetadata{};
  base.TrackerIDs = {{"ptp", "1"}};
  // Ignoring failures drops those whose severity is not exactly "warning". Of PTP's two, r1 stays
  // and r2 goes; BLU's "Warning" with a capital goes too and takes the emptied entry with it. HDB
  // is not named and keeps its failure.
  base.TrackerRuleFailures = {{"PTP", {{"r1", "x", "warning"}, {"r2", "x", "blocking"}}},
                              {"BLU", {{"r3", "x", "Warning"}}},
                              {"HDB", {{"r4", "x", ""}}}};
  api::Request r;
  // The id 9 replaces the stored 1 under the lower-case key, and the blank id for blu adds no
  // entry.
  r.TrackerIDOverrides = {{" PTP ", " 9 "}, {"blu", " "}};
  r.TorrentOverrides.InfoHash = " ABC ";
  r.MetadataOverrides.StreamOptimized = false;
  r.MetadataOverrides.OriginalLanguage = " pt ";
  r.IgnoreTrackerRuleFailuresFor = {"ptp", "blu"};
  auto m = *applyRequestToPreparedMetaWithDerivedFields(log, false, base, r, cfg, kHelperFns);
  EXPECT_TRUE(m.Trackers.empty());
  EXPECT_EQ(m.Distributor, "keep");
  EXPECT_EQ(m.DescriptionGroups.size(), 1u);
  EXPECT_EQ(m.TrackerIDs, (std::map<std::string, std::string>{{"ptp", "9"}}));
  EXPECT_EQ(m.InfoHash, "abc");
  EXPECT_EQ(m.StreamOptimized, 0);
  EXPECT_EQ(m.ExternalMetadata.TMDB->OriginalLanguage, "pt");
  EXPECT_FALSE(m.ExternalMetadata.IMDB.has_value());
  ASSERT_EQ(m.TrackerRuleFailures.size(), 2u);
  EXPECT_EQ(m.TrackerRuleFailures.at("PTP").size(), 1u);
  EXPECT_EQ(m.TrackerRuleFailures.at("PTP")[0].Rule, "r1");
  EXPECT_EQ(m.TrackerRuleFailures.count("HDB"), 1u);
  // An empty list that is set clears the groups, whereas leaving the field unset above kept them.
  // The request is applied to base again, so the "abc" hash of the first result is not there.
  r.DescriptionGroups = std::vector<api::DescriptionBuilderGroup>{};
  r.TorrentOverrides.InfoHash = " ";
  m = *applyRequestToPreparedMetaWithDerivedFields(log, false, base, r, cfg, kHelperFns);
  EXPECT_TRUE(m.DescriptionGroups.empty());
  EXPECT_EQ(m.InfoHash, "");
}

TEST(ErrorsTest, WrapCore) {
  EXPECT_FALSE(wrapCoreError(Error()));
  Error inner = errors::New("core: x");
  // The prefix is added even where the text already has one, and the inner error can still be
  // found with errors::Is.
  Error w = wrapCoreError(inner);
  EXPECT_EQ(w.Message(), "core: core: x");
  EXPECT_TRUE(errors::Is(w, inner));
  auto [v, err] = wrapCoreResult(7, inner);
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(errors::Is(err, inner));
}

}  // namespace
}  // namespace pomex::guishared::coretests
