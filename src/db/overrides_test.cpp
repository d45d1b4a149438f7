#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

TEST(ReleaseOverridesTest, AbsentAndEmptyStayApart) {
  TestDB db;
  auto& repo = *db.repo;
  EXPECT_EQ(repo.GetReleaseNameOverrides(kCtx, "/r").error(), ErrNotFound);
  api::ReleaseNameOverrides o;
  o.Tag = "";
  o.NoYear = false;
  o.ManualYear = 1999;
  ASSERT_TRUE(repo.SaveReleaseNameOverrides(kCtx, "/r", o));
  EXPECT_EQ(db.QueryText("SELECT tag FROM release_overrides"), "");
  EXPECT_EQ(db.QueryText("SELECT season FROM release_overrides"), "<null>");
  auto got = repo.GetReleaseNameOverrides(kCtx, "/r");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, o);
  // A later save replaces the row whole.
  api::ReleaseNameOverrides only_region;
  only_region.Region = "EU";
  ASSERT_TRUE(repo.SaveReleaseNameOverrides(kCtx, "/r", only_region));
  EXPECT_EQ(*repo.GetReleaseNameOverrides(kCtx, "/r"), only_region);
  db.Exec("UPDATE release_overrides SET no_dub = 2");
  EXPECT_FALSE(repo.GetReleaseNameOverrides(kCtx, "/r").has_value());
  ASSERT_TRUE(repo.DeleteReleaseNameOverrides(kCtx, "/r"));
  EXPECT_EQ(repo.GetReleaseNameOverrides(kCtx, "/r").error(), ErrNotFound);
}

TEST(PlaylistSelectionTest, SaveGetAndBadText) {
  TestDB db;
  auto& repo = *db.repo;
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r ", {}, true));
  auto got = repo.GetPlaylistSelection(kCtx, "/r ");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->UseAll);
  EXPECT_TRUE(got->SelectedPlaylists.empty());
  EXPECT_EQ(repo.GetPlaylistSelection(kCtx, "/r").error(), ErrNotFound);
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r ", {"00800.mpls", "00001.MPLS"}, false));
  EXPECT_EQ(repo.GetPlaylistSelection(kCtx, "/r ")->SelectedPlaylists,
            (std::vector<std::string>{"00800.mpls", "00001.MPLS"}));
  db.Exec("UPDATE playlist_selections SET selected_playlists = 'word'");
  auto bad = repo.GetPlaylistSelection(kCtx, "/r ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("db parse playlist selection: ", 0), 0u);
}

// The stored choice carries the time of its save, and a later save moves it.
TEST(PlaylistSelectionTest, CarriesTheTimeOfItsSave) {
  TestDB db;
  auto& repo = *db.repo;
  const Time before = Time::FromUnix(Time::Now().Unix());
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r", {"00800.MPLS"}, false));
  auto got = repo.GetPlaylistSelection(kCtx, "/r");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_FALSE(got->UpdatedAt.IsZero());
  EXPECT_GE(got->UpdatedAt, before);
  EXPECT_LE(got->UpdatedAt, Time::Now());
  db.Exec("UPDATE playlist_selections SET updated_at = '2020-01-02T03:04:05Z'");
  EXPECT_EQ(repo.GetPlaylistSelection(kCtx, "/r")->UpdatedAt, Time::Date(2020, 1, 2, 3, 4, 5));
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r", {"00801.MPLS"}, false));
  EXPECT_GE(repo.GetPlaylistSelection(kCtx, "/r")->UpdatedAt, before);
}

TEST(DescriptionOverrideTest, KeysAndOrder) {
  TestDB db;
  auto& repo = *db.repo;
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {" /r ", " UNIT3D ", " text ", Time(), {}}));
  auto got = repo.GetDescriptionOverride(kCtx, "/r", "unit3d");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->GroupKey, "unit3d");
  EXPECT_EQ(got->Description, "text");
  EXPECT_EQ(repo.SaveDescriptionOverride(kCtx, {"/r", "unit3d", "   ", Time(), {}}).error(), ErrInvalidInput);
  EXPECT_EQ(repo.GetDescriptionOverride(kCtx, "/r", "unit3d")->Description, "text");
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", "ptp", "a", Time(), {}}));
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", "btn", "b", Time(), {}}));
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", "", "c", Time(), {}}));
  auto list = repo.ListDescriptionOverridesByPath(kCtx, "/r");
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> keys;
  for (const auto& o : *list) keys.push_back(o.GroupKey);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "btn", "ptp", "unit3d"}));
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "PTP", {}));
  EXPECT_EQ(repo.ListDescriptionOverridesByPath(kCtx, "/r")->size(), 3u);
}

// An edit is stored with the trackers it was saved for: one group key holds an edit for each
// set, a set saved again under another key (the image host changed) replaces its edit there, and
// a delete for a set leaves the other sets' edits and those stored without trackers.
TEST(DescriptionOverrideTest, KeptWithTheTrackersItWasSavedFor) {
  TestDB db;
  auto& repo = *db.repo;
  auto save = [&](std::string key, std::string text, std::vector<std::string> trackers) {
    ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", std::move(key), std::move(text), Time(), std::move(trackers)}));
  };
  auto rows = [&] {
    std::vector<std::string> out;
    auto list = repo.ListDescriptionOverridesByPath(kCtx, "/r");
    EXPECT_TRUE(list.has_value());
    for (const auto& o : list.value_or(std::vector<api::DescriptionOverride>{})) {
      out.push_back(o.GroupKey + "=" + strings::Join(o.Trackers, "+") + ":" + o.Description);
    }
    return out;
  };
  save("unit3d", "untracked", {});
  save("unit3d", "for aither", {" aither "});
  save("unit3d", "for ldu", {"LDU"});
  save("unit3d|aither+ldu|global", "for both", {"LDU", "AITHER", "ldu"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d=:untracked", "unit3d=AITHER:for aither", "unit3d=LDU:for ldu",
                                              "unit3d|aither+ldu|global=AITHER+LDU:for both"}));
  save("unit3d|imgbox|global", "for aither on imgbox", {"AITHER"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d=:untracked", "unit3d=LDU:for ldu",
                                              "unit3d|aither+ldu|global=AITHER+LDU:for both",
                                              "unit3d|imgbox|global=AITHER:for aither on imgbox"}));
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "unit3d", {"ldu", "aither"}));
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "whatever", {"LDU"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d=:untracked", "unit3d|imgbox|global=AITHER:for aither on imgbox"}));
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "UNIT3D", {}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d|imgbox|global=AITHER:for aither on imgbox"}));
}

}  // namespace
}  // namespace pomex::db
