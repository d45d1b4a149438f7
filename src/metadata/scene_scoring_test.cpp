// Choosing the scene search result that describes the release.
#include <gtest/gtest.h>

#include <functional>

#include "metadata/scene_scoring.h"

namespace pomex::metadata {
namespace {

// Base record with one value for each main fact plus a source and an encoder. The cases change
// single fields so that one rule at a time decides.
api::PreparedMetadata film() {
  api::PreparedMetadata m;
  m.Release.Resolution = "1080p";
  m.Release.Year = 2019;
  m.Release.Group = "GRP";
  m.Release.Source = "BluRay";
  m.VideoEncode = "x264";
  return m;
}

TEST(SceneScoringTest, Choice) {
  struct Case {
    const char* name;
    // A factory rather than a value, so that a case can alter its own copy of film().
    std::function<api::PreparedMetadata()> make;
    std::string reference;
    std::vector<sceneCandidate> candidates;
    // Index of the expected candidate. In "best by score" the WEB h264 name reaches 9 and the
    // BluRay x264 name 11, hence 1.
    std::optional<size_t> want;
  };
  const std::vector<Case> cases = {
      {"no candidates", film, "", {}, std::nullopt},
      {"best by score", film, "Film.2019.1080p.BluRay.x264-GRP",
       {{"Film.2019.1080p.WEB.h264-GRP", ""}, {"Film.2019.1080p.BluRay.x264-GRP", ""}}, 1},
      {"tie goes to the first", film, "",
       {{"Film.2019.1080p.BluRay.x264-GRP", ""}, {"Film.2019.1080p.BluRay.x264-GRP", ""}}, 0},
      {"resolution must agree", film, "", {{"Film.2019.2160p.BluRay.x264-GRP", ""}}, std::nullopt},
      {"no resolution and no group",
       [] {
         // The year is the only main fact that can match here, one short of the required two.
         api::PreparedMetadata m;
         m.Release.Year = 2019;
         return m;
       },
       "Film", {{"Film.2019.BluRay.x264-OTHER", ""}}, std::nullopt},
      {"candidate edition the release lacks", film, "", {{"Film.2019.EXTENDED.1080p.BluRay.x264-GRP", ""}},
       std::nullopt},
      {"release edition the candidate lacks",
       [] {
         // Resolution, year and group agree, yet the one-sided edition word alone rejects the
         // candidate.
         auto m = film();
         m.Release.Edition = {"Extended"};
         return m;
       },
       "", {{"Film.2019.1080p.BluRay.x264-GRP", ""}}, std::nullopt},
      {"foreign candidate for an english release",
       [] {
         // The stated language overrules MULTi in the reference, so the release counts as English
         // and the foreign candidate is refused.
         auto m = film();
         m.Release.Language = {"English"};
         return m;
       },
       "Film.2019.MULTi.1080p", {{"Film.2019.1080p.BluRay.x264-GRP", "yes"}}, std::nullopt},
      {"foreign candidate for a foreign release", film, "Film.2019.MULTi.1080p",
       {{"Film.2019.1080p.BluRay.x264-GRP", " YES "}}, 0},
      {"empty tag override drops the group",
       [] {
         // With the group dropped, resolution and year supply the two matches, and OTHER is no
         // longer held against the candidate.
         auto m = film();
         m.ReleaseNameOverrides.Tag = "";
         return m;
       },
       "", {{"Film.2019.1080p.BluRay.x264-OTHER", ""}}, 0},
      {"group must agree", film, "", {{"Film.2019.1080p.BluRay.x264-OTHER", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = bestSceneCandidate(c.reference, c.candidates, c.make());
    EXPECT_EQ(got.Index, c.want) << c.name;
  }
}

TEST(SceneScoringTest, Facts) {
  api::PreparedMetadata m;
  m.ExternalMetadata.TVmaze = api::TVmazeMetadata{};
  m.ExternalMetadata.TVmaze->Premiered = "2019-05-01";
  EXPECT_EQ(sceneYear(m), 2019);
  // The Arr year ranks before the premiere date, so the earlier answer of 2019 gives way.
  m.ArrYear = 2017;
  EXPECT_EQ(sceneYear(m), 2017);
  m.ReleaseNameOverrides.Resolution = " 720P ";
  EXPECT_EQ(sceneResolution("Film.1080p", m), "720p");
  m.Tag = "-GRP";
  EXPECT_EQ(sceneGroup(m), "GRP");
  api::PreparedMetadata en;
  en.Release.Language = {"English"};
  EXPECT_FALSE(releaseLooksForeign("Film.MULTi.1080p", en));
  EXPECT_TRUE(releaseLooksForeign("Film.MULTi.1080p", api::PreparedMetadata{}));
  auto [score, valid] = scoreSceneCandidate("1080p", false, film(), {"Film.2019.1080p.BluRay.x264-GRP", ""});
  EXPECT_TRUE(valid);
  // Resolution, year and group give 3 each, BluRay and x264 give 1 each. The unset codec and
  // edition fields add nothing.
  EXPECT_EQ(score, 3 + 3 + 3 + 1 + 1);
}

}  // namespace
}  // namespace pomex::metadata
