/*
 * Checks that the user's choices for a release survive storage unchanged, and that unusable input
 * is refused. Each test opens a TestDB of its own and works through its repository, saving,
 * reading back and deleting. Raw SQL on the same database steps in where the repository cannot
 * help: to see how a value is stored, or to plant one a save would not write. The steps inside a
 * test build on the rows left by earlier ones, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/strings.h"

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

// Covers the round trip of a field that is unset against one that is set to an empty value, then
// replacing, a damaged flag and deletion.
TEST(ReleaseOverridesTest, AbsentAndEmptyStayApart) {
  TestDB db;
  auto& repo = *db.repo;
  EXPECT_EQ(repo.GetReleaseNameOverrides(kCtx, "/r").error(), ErrNotFound);
  api::ReleaseNameOverrides o;
  // An empty text and a false flag are the values most easily lost, as a careless store would turn
  // them into "not set".
  o.Tag = "";
  o.NoYear = false;
  o.ManualYear = 1999;
  ASSERT_TRUE(repo.SaveReleaseNameOverrides(kCtx, "/r", o));
  // Read past the repository, so that a save and a load which make the same mistake cannot hide
  // it: the empty tag is stored as text, the untouched season as NULL.
  EXPECT_EQ(db.QueryText("SELECT tag FROM release_overrides"), "");
  EXPECT_EQ(db.QueryText("SELECT season FROM release_overrides"), "<null>");
  auto got = repo.GetReleaseNameOverrides(kCtx, "/r");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, o);
  // A later save replaces the row whole.
  api::ReleaseNameOverrides only_region;
  // Tag, NoYear and ManualYear are unset now, so the equality below holds only if the save wrote
  // NULL over their old values.
  only_region.Region = "EU";
  ASSERT_TRUE(repo.SaveReleaseNameOverrides(kCtx, "/r", only_region));
  EXPECT_EQ(*repo.GetReleaseNameOverrides(kCtx, "/r"), only_region);
  // A save writes only 0, 1 or NULL for a flag, so the 2 has to be planted. One bad flag must fail
  // the whole read.
  db.Exec("UPDATE release_overrides SET no_dub = 2");
  EXPECT_FALSE(repo.GetReleaseNameOverrides(kCtx, "/r").has_value());
  // Deleting goes by path and does not read the flags, so a row that can no longer be loaded can
  // still be removed.
  ASSERT_TRUE(repo.DeleteReleaseNameOverrides(kCtx, "/r"));
  EXPECT_EQ(repo.GetReleaseNameOverrides(kCtx, "/r").error(), ErrNotFound);
}

// The path ends in a blank on purpose: playlist rows are keyed by the path as given, so a lookup
// that trimmed it would miss.
TEST(PlaylistSelectionTest, SaveGetAndBadText) {
  TestDB db;
  auto& repo = *db.repo;
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r ", {}, true));
  auto got = repo.GetPlaylistSelection(kCtx, "/r ");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->UseAll);
  EXPECT_TRUE(got->SelectedPlaylists.empty());
  EXPECT_EQ(repo.GetPlaylistSelection(kCtx, "/r").error(), ErrNotFound);
  // The names are neither sorted nor changed in case: 00800 stays before 00001, and both spellings
  // of the extension come back.
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r ", {"00800.mpls", "00001.MPLS"}, false));
  EXPECT_EQ(repo.GetPlaylistSelection(kCtx, "/r ")->SelectedPlaylists,
            (std::vector<std::string>{"00800.mpls", "00001.MPLS"}));
  // The planted text is neither empty nor "[]", so it reaches the decoder and must come back as a
  // parse error, not as an empty choice.
  db.Exec("UPDATE playlist_selections SET selected_playlists = 'word'");
  auto bad = repo.GetPlaylistSelection(kCtx, "/r ");
  ASSERT_FALSE(bad);
  // rfind with position 0 looks only at the start of the message, so 0 means that it begins with
  // this prefix.
  EXPECT_EQ(bad.error().Message().rfind("db parse playlist selection: ", 0), 0u);
}

// The stored choice carries the time of its save, and a later save moves it.
TEST(PlaylistSelectionTest, CarriesTheTimeOfItsSave) {
  TestDB db;
  auto& repo = *db.repo;
  // Cut down to the whole second, so a stored time that lost its fraction still passes: a save at
  // 10:00:00.7 kept as 10:00:00 is not before this bound.
  const Time before = Time::FromUnix(Time::Now().Unix());
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r", {"00800.MPLS"}, false));
  auto got = repo.GetPlaylistSelection(kCtx, "/r");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_FALSE(got->UpdatedAt.IsZero());
  EXPECT_GE(got->UpdatedAt, before);
  EXPECT_LE(got->UpdatedAt, Time::Now());
  // Moves the stored time far back. Two saves within one second could look alike, and the last
  // check would then pass even if the second save had left the time alone.
  db.Exec("UPDATE playlist_selections SET updated_at = '2020-01-02T03:04:05Z'");
  EXPECT_EQ(repo.GetPlaylistSelection(kCtx, "/r")->UpdatedAt, Time::Date(2020, 1, 2, 3, 4, 5));
  ASSERT_TRUE(repo.SavePlaylistSelection(kCtx, "/r", {"00801.MPLS"}, false));
  EXPECT_GE(repo.GetPlaylistSelection(kCtx, "/r")->UpdatedAt, before);
}

// Follows edits without trackers, which are told apart by group key alone.
TEST(DescriptionOverrideTest, KeysAndOrder) {
  TestDB db;
  auto& repo = *db.repo;
  // Path, key and text all carry blanks, and the key capitals, so the lookup by "/r" and "unit3d"
  // works only if the save normalized them.
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {" /r ", " UNIT3D ", " text ", Time(), {}}));
  auto got = repo.GetDescriptionOverride(kCtx, "/r", "unit3d");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->GroupKey, "unit3d");
  EXPECT_EQ(got->Description, "text");
  // A blank text is refused and does not act as a delete: the line after it finds the old text.
  EXPECT_EQ(repo.SaveDescriptionOverride(kCtx, {"/r", "unit3d", "   ", Time(), {}}).error(), ErrInvalidInput);
  EXPECT_EQ(repo.GetDescriptionOverride(kCtx, "/r", "unit3d")->Description, "text");
  // These three have no trackers either, so none replaces another or the first; only edits with
  // trackers replace across group keys.
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", "ptp", "a", Time(), {}}));
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", "btn", "b", Time(), {}}));
  ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", "", "c", Time(), {}}));
  auto list = repo.ListDescriptionOverridesByPath(kCtx, "/r");
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> keys;
  for (const auto& o : *list) keys.push_back(o.GroupKey);
  // The order is by bytes and not by time of saving: the empty key, saved last, comes first.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "btn", "ptp", "unit3d"}));
  // The key is normalized for a delete as well, so "PTP" removes "ptp" and three of the four edits
  // remain.
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "PTP", {}));
  EXPECT_EQ(repo.ListDescriptionOverridesByPath(kCtx, "/r")->size(), 3u);
}

// An edit is stored with the trackers it was saved for: one group key holds an edit for each
// set, a set saved again under another key (the image host changed) replaces its edit there, and
// a delete for a set leaves the other sets' edits and those stored without trackers.
TEST(DescriptionOverrideTest, KeptWithTheTrackersItWasSavedFor) {
  TestDB db;
  auto& repo = *db.repo;
  // A failed ASSERT leaves only this lambda, not the test, so the checks after it still run.
  auto save = [&](std::string key, std::string text, std::vector<std::string> trackers) {
    ASSERT_TRUE(repo.SaveDescriptionOverride(kCtx, {"/r", std::move(key), std::move(text), Time(), std::move(trackers)}));
  };
  // Puts each edit in one line as key=TRACKERS:text, so a comparison covers order, key, set and
  // text at once.
  auto rows = [&] {
    std::vector<std::string> out;
    auto list = repo.ListDescriptionOverridesByPath(kCtx, "/r");
    EXPECT_TRUE(list.has_value());
    // EXPECT does not stop on a failed list, so an empty one stands in and the loop does not reach
    // into a missing value.
    for (const auto& o : list.value_or(std::vector<api::DescriptionOverride>{})) {
      out.push_back(o.GroupKey + "=" + strings::Join(o.Trackers, "+") + ":" + o.Description);
    }
    return out;
  };
  save("unit3d", "untracked", {});
  save("unit3d", "for aither", {" aither "});
  save("unit3d", "for ldu", {"LDU"});
  // Mixed case and a repeated name still make the set AITHER+LDU, which is a different set from
  // AITHER or LDU alone.
  save("unit3d|aither+ldu|global", "for both", {"LDU", "AITHER", "ldu"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d=:untracked", "unit3d=AITHER:for aither", "unit3d=LDU:for ldu",
                                              "unit3d|aither+ldu|global=AITHER+LDU:for both"}));
  // The AITHER edit moves from "unit3d" to the new key, while the one for AITHER+LDU stays,
  // because sets are compared whole.
  save("unit3d|imgbox|global", "for aither on imgbox", {"AITHER"});
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d=:untracked", "unit3d=LDU:for ldu",
                                              "unit3d|aither+ldu|global=AITHER+LDU:for both",
                                              "unit3d|imgbox|global=AITHER:for aither on imgbox"}));
  // The key given is not the one the edit is stored under. With trackers present it does not
  // count, as the next line shows with a key that was never saved.
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "unit3d", {"ldu", "aither"}));
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "whatever", {"LDU"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d=:untracked", "unit3d|imgbox|global=AITHER:for aither on imgbox"}));
  // Without trackers the key does count, and only the untracked edit under it goes.
  ASSERT_TRUE(repo.DeleteDescriptionOverride(kCtx, "/r", "UNIT3D", {}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"unit3d|imgbox|global=AITHER:for aither on imgbox"}));
}

// The edits a change of ids dropped are kept by release: a save replaces the release's set, a
// delete forgets it, and other releases keep theirs.
TEST(DroppedDescriptionEditTest, ReplacedByReleaseAndForgotten) {
  TestDB db;
  auto& repo = *db.repo;
  // A fixed time, so that the stored one can be compared for equality in rows().
  const Time at = *Time::ParseRFC3339("2026-12-01T10:00:00Z");
  // The reason has blanks at both ends, and the expected rows show it without them.
  auto edit = [&](std::string path, std::string key, std::vector<std::string> trackers, std::string text) {
    return api::DroppedDescriptionEdit{std::move(path), std::move(key), std::move(trackers), std::move(text),
                                       " TMDB 603 → 550 ", at};
  };
  auto rows = [&](const std::string& path) {
    std::vector<std::string> out;
    auto list = repo.ListDroppedDescriptionEdits(kCtx, path);
    EXPECT_TRUE(list.has_value()) << list.error().Message();
    for (const auto& e : list.value_or(std::vector<api::DroppedDescriptionEdit>{})) {
      EXPECT_EQ(e.SourcePath, path);
      EXPECT_EQ(e.DroppedAt, at);
      out.push_back(e.GroupKey + "=" + strings::Join(e.Trackers, "+") + ":" + e.Description + " (" + e.Reason + ")");
    }
    return out;
  };
  EXPECT_TRUE(rows("/r").empty());
  // The path of the call has blanks and that of the edits has none; they are compared trimmed, so
  // this is accepted.
  ASSERT_TRUE(repo.SaveDroppedDescriptionEdits(
      kCtx, " /r ", {edit("/r", "UNIT3D", {"ldu", " aither"}, " both "), edit("/r", "ptp", {"PTP"}, "mine")}));
  ASSERT_TRUE(repo.SaveDroppedDescriptionEdits(kCtx, "/other", {edit("/other", "ptp", {"PTP"}, "theirs")}));
  // Listed by group key, so "ptp" comes before "unit3d" though it was saved second.
  EXPECT_EQ(rows("/r"), (std::vector<std::string>{"ptp=PTP:mine (TMDB 603 → 550)", "unit3d=AITHER+LDU:both (TMDB 603 → 550)"}));
  // The new set does not mention "unit3d", so that edit must be gone: a save does not merge.
  ASSERT_TRUE(repo.SaveDroppedDescriptionEdits(kCtx, "/r", {edit("/r", "ptp", {"PTP"}, "later")}));
  EXPECT_EQ(rows("/r"), (std::vector<std::string>{"ptp=PTP:later (TMDB 603 → 550)"}));
  ASSERT_TRUE(repo.DeleteDroppedDescriptionEdits(kCtx, "/r"));
  EXPECT_TRUE(rows("/r").empty());
  EXPECT_EQ(rows("/other"), (std::vector<std::string>{"ptp=PTP:theirs (TMDB 603 → 550)"}));

  // A blank path, a blank text, or an edit of another release is refused, and changes nothing.
  EXPECT_EQ(repo.SaveDroppedDescriptionEdits(kCtx, " ", {}).error(), ErrInvalidInput);
  EXPECT_EQ(repo.SaveDroppedDescriptionEdits(kCtx, "/other", {edit("/other", "ptp", {}, " ")}).error(), ErrInvalidInput);
  // The edit itself is sound, but it names "/r" while the call is for "/other".
  EXPECT_EQ(repo.SaveDroppedDescriptionEdits(kCtx, "/other", {edit("/r", "ptp", {}, "x")}).error(), ErrInvalidInput);
  EXPECT_EQ(repo.ListDroppedDescriptionEdits(kCtx, "").error(), ErrInvalidInput);
  EXPECT_EQ(repo.DeleteDroppedDescriptionEdits(kCtx, "").error(), ErrInvalidInput);
  // A refusal must come before the old set is cleared; were the check made after the delete, this
  // row could be lost.
  EXPECT_EQ(rows("/other"), (std::vector<std::string>{"ptp=PTP:theirs (TMDB 603 → 550)"}));
}

}  // namespace
}  // namespace pomex::db
