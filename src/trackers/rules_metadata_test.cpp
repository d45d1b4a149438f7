/*
 * Exercises two upload checks against hand-built metadata: the policies that demand ids, fetched
 * records or posters, and the detection of renamed releases. Table rows pair an edited release
 * with the exact outcome, and loops print the row's name when one fails. The helpers build a
 * current, consistent release first, so a row shows just the detail that breaks or satisfies a
 * rule.
 */
#include <gtest/gtest.h>

#include <functional>

#include "trackers/catalog.h"
#include "trackers/rules_internal.h"
#include "trackers/rules_metadata.h"

namespace pomex::trackers {
namespace rules_metadata_test {

using MetaEdit = std::function<void(api::PreparedMetadata&)>;

// The edit runs last, so it can override both the path and the category. The fixed path matters:
// rows that stamp ids or provider metadata with "/data/Other" rely on its differing from this one.
// A null edit is skipped because calling an empty std::function throws.
api::PreparedMetadata release(std::string category, const MetaEdit& edit = nullptr) {
  api::PreparedMetadata m;
  m.SourcePath = "/data/Release";
  m.Release.Category = std::move(category);
  if (edit) edit(m);
  return m;
}

// Writes the id in two places because the record counts when both agree; a row that wants a
// mismatch changes one of them afterwards. No poster is set, which the AR rows depend on.
void withTMDB(api::PreparedMetadata& m, int64_t id, std::string title) {
  m.ExternalIDs.TMDBID = id;
  m.ExternalMetadata.TMDB = api::TMDBMetadata{};
  m.ExternalMetadata.TMDB->TMDBID = id;
  m.ExternalMetadata.TMDB->Title = std::move(title);
}

// Joins rule, severity and reason, so a comparison fixes the wording, the severity and the order
// of failures at once.
std::vector<std::string> describe(const std::vector<api::RuleFailure>& failures) {
  std::vector<std::string> out;
  for (const auto& f : failures) out.push_back(f.Rule + " [" + f.Severity + "] " + f.Reason);
  return out;
}

// Lookups ignore surrounding blanks and letter case: " ptp " and "PTP" reach the same policy.
// at(0) throws on an empty list instead of reading out of bounds.
TEST(MetadataRequirements, PolicyTable) {
  EXPECT_TRUE(MetadataPolicyFor(" ptp ").found);
  EXPECT_FALSE(MetadataPolicyFor("PTP").policy.RequireKnownCategory);
  EXPECT_EQ(MetadataPolicyFor("PTP").policy.Requirements.at(0).Severity, "warning");
  EXPECT_TRUE(MetadataPolicyFor("hdb").policy.RequireKnownCategory);
  EXPECT_EQ(MetadataPolicyFor("AR").policy.Requirements.size(), 3u);
  // UNIT3D-kind trackers without an entry get the default; others have none.
  auto blu = MetadataPolicyFor("BLU");
  ASSERT_TRUE(blu.found);
  EXPECT_FALSE(blu.policy.RequireKnownCategory);
  // ASSERT ends the test on a wrong size, so the index on the following line can't reach into an
  // empty vector.
  ASSERT_EQ(blu.policy.Requirements.size(), 1u);
  EXPECT_EQ(blu.policy.Requirements[0].AnyOf, (std::vector<MetadataField>{"tmdb"}));
  EXPECT_FALSE(MetadataPolicyFor("FL").found);
  EXPECT_FALSE(MetadataPolicyFor("MANUAL").found);
  // The caller's copy is its own.
  auto copy = MetadataPolicyFor("HDB");
  // HDB holds two requirements. If the lookup handed out shared state, clearing it here would make
  // the next lookup report 0.
  copy.policy.Requirements.clear();
  EXPECT_EQ(MetadataPolicyFor("HDB").policy.Requirements.size(), 2u);
}

TEST(MetadataRequirements, FieldList) {
  EXPECT_EQ(metadataFieldList({}), "metadata");
  // Unknown names are dropped, and a list left with nothing reads as the generic "metadata", just
  // like an empty one.
  EXPECT_EQ(metadataFieldList({"bogus"}), "metadata");
  EXPECT_EQ(metadataFieldList({"imdb_id_only"}), "IMDb ID");
  EXPECT_EQ(metadataFieldList({"tmdb", "imdb"}), "fetched TMDB metadata or fetched IMDb metadata");
  // "bogus" is removed before separators are placed. The three remaining names get a comma between
  // the first two and "or" before the last.
  EXPECT_EQ(metadataFieldList({"tmdb_id_only", "bogus", "imdb_id_only", "tvdb_id_only"}),
            "TMDB ID, IMDb ID or TVDB ID");
}

// hasPolicy is kept apart from want because an empty failure list is ambiguous: FL has no policy
// at all, while NBL has one that asks nothing of a movie.
struct MetadataCase {
  const char* name;
  const char* tracker;
  api::PreparedMetadata meta;
  bool hasPolicy;
  std::vector<std::string> want;
};

TEST(MetadataRequirements, Evaluation) {
  const MetadataCase cases[] = {
      {"PTP movie without an IMDb id", "PTP", release("MOVIE"), true,
       {"require_metadata_id [warning] missing recommended IMDb ID; PTP upload remains allowed"}},
      {"PTP with an unknown category still checks its any requirement", "PTP", release(""), true,
       {"require_metadata_id [warning] missing recommended IMDb ID; PTP upload remains allowed"}},
      {"PTP with an IMDb id", "PTP", release("", [](auto& m) { m.ExternalIDs.IMDBID = 7; }), true, {}},
      {"HDB unknown category", "HDB", release(""), true,
       {"require_metadata_category [blocking] missing category required to select tracker metadata requirements"}},
      {"HDB tv with a TVDB id", "HDB", release("TV", [](auto& m) { m.ExternalIDs.TVDBID = 3; }), true, {}},
      {"HDB movie with only a TMDB id", "HDB", release("MOVIE", [](auto& m) { m.ExternalIDs.TMDBID = 3; }), true,
       {"require_metadata_id [blocking] missing required IMDb ID"}},
      {"HDB ids of another release", "HDB", release("MOVIE", [](auto& m) {
         // Ids stamped with another release's path are ignored, so IMDb id 3 still counts as
         // missing. release() leaves this path at its default, and ids count then, as the PTP row
         // with id 7 shows.
         m.ExternalIDs.SourcePath = "/data/Other";
         m.ExternalIDs.IMDBID = 3;
       }),
       true, {"require_metadata_id [blocking] missing required IMDb ID"}},
      {"MTV tv with TMDB but a nameless TVDB record", "MTV", release("TV", [](auto& m) {
         // The TMDB record is complete and the TVDB ids agree (9 and 9), so the absent series name
         // is the sole reason for the failure.
         withTMDB(m, 5, "Show");
         m.ExternalIDs.TVDBID = 9;
         m.ExternalMetadata.TVDB = api::TVDBMetadata{};
         m.ExternalMetadata.TVDB->TVDBID = 9;
       }),
       true, {"require_tvdb_title [blocking] missing required TVDB series title for MTV TV upload"}},
      {"AR without posters", "AR", release("MOVIE", [](auto& m) { withTMDB(m, 5, "Film"); }), true,
       {"require_metadata_poster [blocking] missing required metadata poster"}},
      {"AR movie without metadata", "AR", release("MOVIE"), true,
       {"require_metadata_id [blocking] missing required fetched TMDB metadata or fetched IMDb metadata",
        "require_metadata_poster [blocking] missing required metadata poster"}},
      {"AR poster from TVmaze's medium image", "AR", release("TV", [](auto& m) {
         // The TMDB record brings no poster, so the medium-sized TVmaze image alone has to satisfy
         // the poster requirement.
         withTMDB(m, 5, "Show");
         m.ExternalIDs.TVmazeID = 4;
         m.ExternalMetadata.TVmaze = api::TVmazeMetadata{};
         m.ExternalMetadata.TVmaze->TVmazeID = 4;
         m.ExternalMetadata.TVmaze->PosterMedium = "https://img/p.jpg";
       }),
       true, {}},
      {"AZ tv without ids", "AZ", release("TV"), true,
       {"require_metadata_id [blocking] missing required TMDB ID, IMDb ID or TVDB ID"}},
      {"provider metadata of another path is not current", "SPD", release("MOVIE", [](auto& m) {
         // Both ids are 5 and the title is set, yet the metadata's path differs from the
         // release's, so the record is treated as not fetched.
         withTMDB(m, 5, "Film");
         m.ExternalMetadata.SourcePath = "/data/Other";
       }),
       true, {"require_metadata_id [blocking] missing required fetched TMDB metadata or fetched IMDb metadata"}},
      {"TMDB record of another id does not count", "BJS", release("MOVIE", [](auto& m) {
         withTMDB(m, 5, "Film");
         // Must follow withTMDB(), which would otherwise overwrite the 6 with 5 and make the
         // record count again.
         m.ExternalIDs.TMDBID = 6;
       }),
       true, {"require_metadata_id [blocking] missing required fetched TMDB metadata"}},
      {"TMDB record without a title does not count", "BJS", release("MOVIE", [](auto& m) { withTMDB(m, 5, " "); }), true,
       {"require_metadata_id [blocking] missing required fetched TMDB metadata"}},
      {"UNIT3D default, whatever the category", "AITHER", release("music"), true,
       {"require_metadata_id [blocking] missing required fetched TMDB metadata"}},
      {"UNIT3D default satisfied", "AITHER", release("", [](auto& m) { withTMDB(m, 5, "Film"); }), true, {}},
      {"tracker without a policy", "FL", release("MOVIE"), false, {}},
      {"NBL movie: only its tv requirement exists", "NBL", release("MOVIE"), true, {}},
  };
  for (const auto& c : cases) {
    MetadataRequirementsResult r = evaluateMetadataRequirements(c.tracker, c.meta);
    EXPECT_EQ(r.hasPolicy, c.hasPolicy) << c.name;
    EXPECT_EQ(describe(r.failures), c.want) << c.name;
  }
}

TEST(MetadataRequirements, IdOnlyFieldsIgnoreProviderMetadata) {
  // The foreign path is put on the provider metadata and not on the ids. Thus "tmdb" fails while
  // "tmdb_id_only" still holds through id 5.
  auto m = release("MOVIE", [](auto& m) {
    withTMDB(m, 5, "Film");
    m.ExternalIDs.IMDBID = 8;
    m.ExternalMetadata.SourcePath = "/data/Other";
  });
  EXPECT_FALSE(metadataFieldPresent("tmdb", m));
  EXPECT_FALSE(metadataFieldPresent("poster", m));
  EXPECT_TRUE(metadataFieldPresent("tmdb_id_only", m));
  EXPECT_TRUE(metadataFieldPresent("imdb_id_only", m));
  EXPECT_FALSE(metadataFieldPresent("tvmaze_id_only", m));
  EXPECT_FALSE(metadataFieldPresent("nonsense", m));
}

// The edit starts from default metadata, not from release(), so a row has to set each path, group
// or flag it depends on.
struct RenameCase {
  const char* name;
  MetaEdit edit;
  bool renamed;
};

TEST(ModifiedRelease, Verdicts) {
  const RenameCase cases[] = {
      {"arr token in any case", [](auto& m) { m.SourcePath = "/media/Film (2020) {TMDB-1234}.mkv"; }, true},
      {"imdb bracket token", [](auto& m) { m.VideoPath = "/media/x/Film [imdbid-tt1].mkv"; }, true},
      {"blank-separated name ending in the group", [](auto& m) {
         // The name has blanks and ends in the group; "grp" matches "-GRP" because case is
         // ignored.
         m.SourcePath = "/media/Film 2020 1080p BluRay-GRP";
         m.Release.Group = "grp";
       }, true},
      {"dotted scene name", [](auto& m) {
         // Ends in the group too, but dots instead of blanks keep the name rule from firing.
         m.SourcePath = "/media/Film.2020.1080p.BluRay-GRP";
         m.Release.Group = "GRP";
       }, false},
      {"a bracket stops the name rule", [](auto& m) {
         m.SourcePath = "/media/Film (2020) 1080p-GRP";
         m.Release.Group = "GRP";
       }, false},
      {"video extension dropped first", [](auto& m) {
         // The folder name has no blank, so the verdict comes from the video path: dropping ".MKV"
         // leaves "Film 2020-GRP", which ends in the group.
         m.SourcePath = "/media/folder";
         m.VideoPath = "/media/folder/Film 2020-GRP.MKV";
         m.Release.Group = "GRP";
       }, true},
      {"subtitle extension kept", [](auto& m) {
         // ".srt" is not stripped, so the name no longer ends in "-GRP" and the rule can't match.
         m.SourcePath = "/media/Film 2020-GRP.srt";
         m.Release.Group = "GRP";
       }, false},
      {"exempt group", [](auto& m) {
         // The exemption also covers rename tokens: "{tmdb-1}" would flag the release under
         // another group.
         m.SourcePath = "/media/Film 2020 {tmdb-1}-HiDt";
         m.Release.Group = "HiDt";
       }, false},
      {"exempt group but flagged by the scene check", [](auto& m) {
         // The scene check's flag outranks the group exemption.
         m.Release.Group = "SPHD";
         m.SceneRenamed = true;
       }, true},
      {"personal release", [](auto& m) {
         // A personal release outranks both the scene flag and the token.
         m.PersonalRelease = true;
         m.SceneRenamed = true;
         m.SourcePath = "/media/Film {tmdb-1}";
       }, false},
      {"disc folder", [](auto& m) {
         m.DiscType = "BDMV";
         m.SceneRenamed = true;
       }, false},
      {"no group: only tokens count", [](auto& m) { m.SourcePath = "/media/Film 2020 1080p-GRP"; }, false},
      {"tab counts as a blank", [](auto& m) {
         m.SourcePath = "/media/Film\t2020-GRP";
         m.Release.Group = "GRP";
       }, true},
  };
  for (const auto& c : cases) {
    // Fresh metadata for each row keeps one row's edit from leaking into the next.
    api::PreparedMetadata m;
    c.edit(m);
    EXPECT_EQ(isRenamedRelease(m).renamed, c.renamed) << c.name;
  }
}

TEST(ModifiedRelease, ReasonsAndCandidates) {
  api::PreparedMetadata m;
  m.SceneRenamed = true;
  // The scene check's own reason is used after trimming; a blank one falls back to the general
  // text below.
  m.SceneRenamedReason = "  scene name differs  ";
  EXPECT_EQ(isRenamedRelease(m).reason, "scene name differs");
  m.SceneRenamedReason = " ";
  EXPECT_EQ(isRenamedRelease(m).reason,
            "source appears renamed or modified from its original release name; verify the file hash and source "
            "provenance");

  api::PreparedMetadata c;
  // Both paths yield "Film" once blanks, folders and ".mkv" are gone, and the duplicate is listed
  // once.
  c.SourcePath = " /media/Film.mkv ";
  c.VideoPath = "/other/Film.mkv";
  EXPECT_EQ(candidateReleaseNames(c), (std::vector<std::string>{"Film"}));
  c.SourcePath = "/";
  c.VideoPath = "";
  EXPECT_TRUE(candidateReleaseNames(c).empty());
  // The trailing slash is ignored and the upper-case extension is still removed. "Show" and "show"
  // both stay, so duplicates are compared with case, and the source path comes first.
  c.SourcePath = "/media/Show/";
  c.VideoPath = "/media/Show/show.M2TS";
  EXPECT_EQ(candidateReleaseNames(c), (std::vector<std::string>{"Show", "show"}));

  // The result is the token's opening part without id or closing brace, and it is "{imdb-" even
  // though the TVDB tag stands earlier in the name.
  EXPECT_EQ(arrRenameToken("x [TVDB-1] {imdb-tt2}"), "{imdb-");
  EXPECT_TRUE(skipsModifiedReleaseCheck(" manual "));
  EXPECT_FALSE(skipsModifiedReleaseCheck("PTP"));
}

}  // namespace rules_metadata_test
}  // namespace pomex::trackers
