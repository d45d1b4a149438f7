/*
 * Checks how the request records turn into JSON text and back, then how a stored id selection is
 * found for a path and laid over ids already set. The JSON tests build a record, marshal it,
 * compare the text or single members, and parse the text back for an equality check. They hold
 * three rules together: an absent optional is not an empty one, null reads as empty for lists and
 * maps, and key order follows the record.
 */
#include "api/request.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pomex::api {
namespace {

TEST(RequestJSON, OverridesWriteAbsentAsNullAndPresentEvenWhenEmpty) {
  ReleaseNameOverrides o;
  // An empty string, zero and false are what a test for truth would take as unset, so these three
  // show that writing depends on has_value alone.
  o.Tag = "";
  o.ManualYear = 0;
  o.NoAKA = false;
  const std::string text = json::Marshal(o.ToJSON());
  // The whole text is compared, so reordering, renaming or adding a member of ReleaseNameOverrides
  // breaks this expectation.
  EXPECT_EQ(text,
            R"({"Category":null,"Type":null,"Source":null,"Resolution":null,"Tag":"","Service":null,)"
            R"("Edition":null,"Season":null,"Episode":null,"EpisodeTitle":null,"ManualYear":0,)"
            R"("ManualDate":null,"UseSeasonEpisode":null,"NoSeason":null,"NoYear":null,"NoAKA":false,)"
            R"("NoTag":null,"NoEdition":null,"NoDub":null,"NoDual":null,"DualAudio":null,"Region":null})");
  auto back = ReleaseNameOverrides::FromJSON(*json::Parse(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, o);
  EXPECT_TRUE(back->Tag.has_value());
  EXPECT_FALSE(back->Type.has_value());

  // Missing keys and nulls are both absent.
  auto sparse = ExternalIDOverrides::FromJSON(*json::Parse(R"({"tmdbid":603,"IMDBID":null})"));
  ASSERT_TRUE(sparse.has_value());
  // The input spells the key tmdbid, so this also requires keys to match regardless of case.
  EXPECT_EQ(sparse->TMDBID, 603);
  EXPECT_FALSE(sparse->IMDBID.has_value());
  EXPECT_FALSE(sparse->MALID.has_value());
}

TEST(RequestJSON, DescriptionGroupsDistinguishAbsentFromEmpty) {
  Request absent;
  EXPECT_TRUE(absent.ToJSON()["DescriptionGroups"].is_null());
  Request empty;
  // emplace() with no arguments makes the optional present and holding an empty vector, which must
  // come out as [] and not null.
  empty.DescriptionGroups.emplace();
  EXPECT_EQ(json::Marshal(empty.ToJSON()["DescriptionGroups"]), "[]");

  auto fromEmpty = Request::FromJSON(*json::Parse(R"({"DescriptionGroups":[]})"));
  ASSERT_TRUE(fromEmpty.has_value());
  ASSERT_TRUE(fromEmpty->DescriptionGroups.has_value());
  EXPECT_TRUE(fromEmpty->DescriptionGroups->empty());
  auto fromNull = Request::FromJSON(*json::Parse(R"({"DescriptionGroups":null})"));
  ASSERT_TRUE(fromNull.has_value());
  EXPECT_FALSE(fromNull->DescriptionGroups.has_value());
}

TEST(RequestJSON, FullRequestRoundTrips) {
  Request r;
  r.Paths = {"/data/Movie (2020)"};
  r.Mode = "gui";
  r.Options.DryRun = true;
  r.Options.Screens = 6;
  r.Options.InteractionMode = "unattended";
  r.Execution.QueueLimit = 3;
  DescriptionBuilderGroup g;
  g.GroupKey = "";
  g.Trackers = {"BLU", "AITHER"};
  g.Description = "[b]x[/b]";
  g.ImageHost.AllowedHosts = {"imgbox"};
  g.ImageHost.Warnings = {{"imgbb", "not accepted"}};
  r.DescriptionGroups = std::vector<DescriptionBuilderGroup>{g};
  r.Trackers = {"BLU"};
  r.MetadataOverrides.Anime = true;
  r.TrackerSiteOverrides.TIK.DiscType = "BD50";
  r.ScreenshotOverrides.ManualFrames = {100, 200};
  // Zero inside an optional has to come back as a present index, not as absent.
  r.ScreenshotOverrides.ComparisonPrimaryIndex = 0;
  r.TorrentOverrides.MaxPieceSizeMiB = 16;
  r.TrackerIDOverrides = {{"BLU", "123"}};
  // The trailing slash differs from the entry in Paths; map keys must travel exactly as given.
  r.ExternalIDSelections["/data/Movie (2020)/"].TMDBID = 1;
  r.TrackerQuestionnaireAnswers = {{"TIK", {{"foreign", "yes"}}}};
  r.PlaylistSelections = {{"/data/BD", {"00800.MPLS"}}};
  r.PlaylistSelectionsUseAll = {{"/data/BD", false}};
  r.ConfirmBDMVRescan = true;

  const std::string text = json::Marshal(r.ToJSON());
  // The j delimiter is needed because the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early.
  EXPECT_TRUE(text.starts_with(R"j({"Paths":["/data/Movie (2020)"],"Mode":"gui","Options":{"Debug":false,"DryRun":true,)j")) << text;
  EXPECT_NE(text.find(R"("TrackerQuestionnaireAnswers":{"TIK":{"foreign":"yes"}})"), std::string::npos);
  EXPECT_NE(text.find(R"("TIK":{"Foreign":null,"Opera":null,"Asian":null,"DiscType":"BD50"})"), std::string::npos);
  auto back = Request::FromJSON(*json::Parse(text));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // A member left at its default would compare equal even if it were never carried, so a new
  // member is only covered once it gets another value above.
  EXPECT_EQ(*back, r);
}

TEST(RequestJSON, NullListsAndMapsReadAsEmpty) {
  auto r = Request::FromJSON(*json::Parse(
      R"({"paths":null,"TrackerIDOverrides":null,"PlaylistSelections":{"/x":null},"unknown":[1,2]})"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->Paths.empty());
  EXPECT_TRUE(r->TrackerIDOverrides.empty());
  // The count comes first because operator[] inserts a missing key, and the next line would then
  // pass on its own insertion.
  ASSERT_EQ(r->PlaylistSelections.count("/x"), 1u);
  EXPECT_TRUE(r->PlaylistSelections["/x"].empty());
}

}  // namespace
}  // namespace pomex::api

namespace pomex::api {
namespace {

TEST(ExternalIDSelection, FoundUnderUncleanedKeyAndAppliesOnlyItsIDs) {
  ExternalIDSelection pick;
  pick.TMDBID = 603;
  struct Case {
    const char* key;
    const char* path;
    bool found;
  };
  // Each row is the stored key, the path asked for and whether they should meet. Either side may
  // be the uncleaned one, and letter case still counts.
  const Case cases[] = {
      {"/data/Movie", "/data/Movie", true},    {"/data/Movie/", "/data/Movie", true},
      {"/data/./Movie", "/data/Movie", true},  {"/data/Movie", "/data//Movie/", true},
      {"/data/x/../Movie", "/data/Movie", true}, {"/data/Other", "/data/Movie", false},
      {"/Data/Movie", "/data/Movie", false},
  };
  for (const auto& c : cases) {
    std::map<std::string, ExternalIDSelection> selections{{c.key, pick}};
    EXPECT_EQ(ExternalIDSelectionForPath(selections, c.path).has_value(), c.found) << c.key << " " << c.path;
  }

  ExternalIDOverrides typed;
  typed.TMDBID = 1;
  typed.IMDBID = 133093;
  // 603 replaces 1, while 133093 stays because the selection has no IMDb id.
  ExternalIDOverrides merged = ApplyExternalIDSelection(typed, pick);
  EXPECT_EQ(merged.TMDBID, 603);
  EXPECT_EQ(merged.IMDBID, 133093);
  EXPECT_FALSE(merged.TVDBID.has_value());
}

}  // namespace
}  // namespace pomex::api
