/*
 * Drives the menu-screen calls of the repository against a test database and checks the stored
 * rows, through the listing calls or with direct SQL. Small builders make valid screenshots,
 * selections and links, which a test then bends to break one rule. The delete and restore tests
 * start from one seeded release whose records are tied to its images in different ways. Refused
 * calls are checked by error and by row counts, so a partial write shows up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "db/test_util.h"
#include "digest/sha256.h"
#include "testing/temp_dir.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;
constexpr const char* kRelease = "/rel/Movie";

// Fixed values in each field allow a row read back from the database to be compared whole with a
// fresh Shot of the same image. Purpose and release can be changed to make a row that a menu batch
// must refuse.
api::Screenshot Shot(const std::string& image, std::string purpose = "menu", std::string source = kRelease) {
  api::Screenshot s;
  s.SourcePath = std::move(source);
  s.ImagePath = image;
  s.Timestamp = 1.5;
  s.FrameNumber = 36;
  s.Width = 720;
  s.Height = 480;
  s.Purpose = std::move(purpose);
  s.CapturedAt = Time::FromUnix(1700000000, 0).UTC();
  return s;
}

// The source comes before the order in the arguments, while the selection itself holds the order
// first. Order 0 suits the append tests, where the given order is ignored.
api::ScreenshotFinalSelection MenuSel(const std::string& image, std::string source, int64_t order = 0,
                                      std::string path = kRelease) {
  return {std::move(path), image, order, std::move(source), Time::FromUnix(1700000100, 0).UTC()};
}

// image path and source of each stored selection, in stored order, orders checked to run from 0.
std::vector<std::string> Selections(SQLiteRepository& repo) {
  // Errors are recorded with EXPECT so that the helper can still return a value; a failed listing
  // gives an empty result, and the caller's comparison then fails too.
  auto list = repo.ListFinalSelections(kCtx, kRelease);
  EXPECT_TRUE(list.has_value());
  std::vector<std::string> out;
  if (!list) return out;
  for (size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ((*list)[i].Order, static_cast<int64_t>(i));
    out.push_back((*list)[i].ImagePath + "=" + (*list)[i].Source);
  }
  return out;
}

// One sum over the five tables the menu calls write to. Compared before and after a refused call,
// it shows rows that were added or removed, but not rows changed in place.
int64_t CountRows(TestDB& db) {
  return db.QueryInt(
      "SELECT (SELECT COUNT(*) FROM screenshots) + (SELECT COUNT(*) FROM screenshot_final_selections) + (SELECT "
      "COUNT(*) FROM uploaded_images) + (SELECT COUNT(*) FROM screenshot_slots) + (SELECT COUNT(*) FROM "
      "screenshot_slot_variants)");
}

// The image digest is left empty. ReplaceDVDMenuScreenshots drops such a link when it replaces the
// image, whether or not a file is at the path.
api::UploadedImageLink MenuLink(const std::string& image, std::string host, std::string url) {
  api::UploadedImageLink l;
  l.SourcePath = kRelease;
  l.ImagePath = image;
  l.Host = std::move(host);
  l.UsageScope = "tracker:PTP";
  l.ImgURL = std::move(url);
  l.SizeBytes = 1234;
  l.UploadedAt = Time::FromUnix(1700000200, 0).UTC();
  return l;
}

// A release with DVD-menu screens a, b, c (orders 0..2), a normal screenshot n, and slots,
// variants and links on b.
void SeedDVDMenus(TestDB& db) {
  auto& repo = *db.repo;
  // The three screens are stored first, as the later steps hang their records on a.png and b.png.
  // Nothing was stored before, so this call has no old set to replace.
  ASSERT_TRUE(repo.ReplaceDVDMenuScreenshots(
      kCtx, kRelease, {Shot("a.png"), Shot("b.png"), Shot("c.png")},
      {MenuSel("a.png", "dvd_menu"), MenuSel("b.png", "dvd_menu", 1), MenuSel("c.png", "dvd_menu", 2)}));
  // Gives the release a selection that is not a menu screen, for the tests that must leave it
  // alone or refuse to delete it. It has no screenshot row.
  ASSERT_TRUE(repo.ReplaceNormalFinalSelections(kCtx, kRelease, {MenuSel("n.png", "generated")}));
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, kRelease, "imgbox", {MenuLink("b.png", "imgbox", "u1")}));
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, kRelease, "pixhost", {MenuLink("b.png", "pixhost", "u2")}));
  // Saved after the links of b, so the highest link id belongs to a.png and survives a delete of
  // b.
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, kRelease, "imgbox", {MenuLink("a.png", "imgbox", "ua")}));
  api::ScreenshotSlot slot;
  slot.SlotOrder = 3;
  slot.ImagePath = "b.png";
  slot.SourceKind = "menu";
  slot.FromDescription = true;
  slot.Tracker = "PTP";
  api::ScreenshotSlotVariant v;
  v.Host = "imgbox";
  v.UsageScope = "global";
  v.ImgURL = "v3";
  v.UploadedAt = Time::FromUnix(1700000300, 0).UTC();
  // The variant names no image of its own here; it is tied to b.png through slot 3, which shows
  // it.
  slot.Variants = {v};
  api::ScreenshotSlot other;
  other.SlotOrder = 4;
  other.ImagePath = "a.png";
  ASSERT_TRUE(repo.ReplaceScreenshotSlots(kCtx, kRelease, {slot, other}));
  // A variant of b under a slot that shows another image still belongs to b.
  api::ScreenshotSlotVariant stray = v;
  stray.SlotOrder = 4;
  stray.ImagePath = "b.png";
  stray.ImgURL = "v4";
  ASSERT_TRUE(repo.UpsertScreenshotSlotVariants(kCtx, kRelease, {stray}));
}

// Each case trips one check of the batch, and the input is otherwise shaped to reach that check.
// The repeated screenshot, for example, comes with two selections, because with one the count
// comparison would already refuse it.
TEST(DiscMenuTest, InvalidBatchesStoreNothing) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<api::Screenshot> shots;
    std::vector<api::ScreenshotFinalSelection> sels;
  };
  const Case cases[] = {
      {"blank path", "  ", {Shot("m.png")}, {MenuSel("m.png", "menu")}},
      {"more screenshots than selections", kRelease, {Shot("m.png"), Shot("k.png")}, {MenuSel("m.png", "menu")}},
      {"purpose not menu", kRelease, {Shot("m.png", "final")}, {MenuSel("m.png", "menu")}},
      {"screenshot of another release", kRelease, {Shot("m.png", "menu", "/other")}, {MenuSel("m.png", "menu")}},
      {"blank image", kRelease, {Shot(" ")}, {MenuSel(" ", "menu")}},
      {"repeated screenshot",
       kRelease,
       {Shot("m.png"), Shot(" m.png")},
       {MenuSel("m.png", "menu"), MenuSel("m.png", "menu")}},
      {"wrong source", kRelease, {Shot("m.png")}, {MenuSel("m.png", "dvd_menu")}},
      {"selection of another release", kRelease, {Shot("m.png")}, {MenuSel("m.png", "menu", 0, "/other")}},
      {"selection without screenshot", kRelease, {Shot("m.png")}, {MenuSel("k.png", "menu")}},
  };
  // One database serves all the cases, so the count of 0 after each also shows that no earlier
  // case left a row.
  TestDB db;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto err = db.repo->AppendManualMenuScreenshots(kCtx, c.path, c.shots, c.sels);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error(), ErrInvalidInput);
    EXPECT_EQ(CountRows(db), 0);
  }
  // The same checks apply with the DVD-menu source.
  auto replaced = db.repo->ReplaceDVDMenuScreenshots(kCtx, kRelease, {Shot("m.png")}, {MenuSel("m.png", "menu")});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), ErrInvalidInput);
  // Two empty lists are a valid batch.
  EXPECT_TRUE(db.repo->AppendManualMenuScreenshots(kCtx, kRelease, {}, {}));
}

TEST(DiscMenuTest, AppendPlacesNewMenuImagesAfterEarlierOnes) {
  TestDB db;
  auto& repo = *db.repo;
  // The orders have gaps and g.png, a normal screenshot, has the lowest, so the expected list can
  // tell sorting by source from sorting by order alone. The new images get 8 and 9 after m7.png,
  // although d.png already has 9.
  ASSERT_TRUE(repo.SaveFinalSelections(kCtx, kRelease,
                                       {MenuSel("g.png", "generated", 0), MenuSel("m4.png", "menu", 4),
                                        MenuSel("m7.png", "menu", 7), MenuSel("d.png", "dvd_menu", 9)}));
  // Screenshot rows given out of selection order: they pair by image path.
  ASSERT_TRUE(repo.AppendManualMenuScreenshots(kCtx, kRelease, {Shot("n2.png"), Shot("n1.png")},
                                               {MenuSel("n1.png", " menu "), MenuSel("n2.png", "menu")}));
  // DVD-menu screens come first, then menu images, then the rest, numbered anew from 0. Thus g.png
  // with order 0 ends up last and d.png with order 9 first.
  EXPECT_THAT(Selections(repo), ::testing::ElementsAre("d.png=dvd_menu", "m4.png=menu", "m7.png=menu",
                                                       "n1.png=menu", "n2.png=menu", "g.png=generated"));
  auto shots = repo.ListScreenshotsByPath(kCtx, kRelease);
  ASSERT_TRUE(shots.has_value());
  // Two rows, those of the appended images: SaveFinalSelections stores selections without
  // screenshot rows.
  ASSERT_EQ(shots->size(), 2u);
  EXPECT_EQ((*shots)[0].Purpose, "menu");
  EXPECT_EQ((*shots)[0].CapturedAt, Time::FromUnix(1700000000, 0).UTC());

  // Appending an image again refreshes its row instead of adding one.
  auto again = Shot("n1.png");
  again.Width = 1920;
  // A zero capture time must not end up as an empty text; the captured_at check below relies on
  // it.
  again.CapturedAt = Time();
  ASSERT_TRUE(repo.AppendManualMenuScreenshots(kCtx, kRelease, {again}, {MenuSel("n1.png", "menu")}));
  EXPECT_EQ(db.QueryInt("SELECT width FROM screenshots WHERE image_path = 'n1.png'"), 1920);
  EXPECT_NE(db.QueryText("SELECT captured_at FROM screenshots WHERE image_path = 'n1.png'"), "");
  // The append adds n1.png to a list that already holds it, and one selection for the image
  // remains after the rewrite.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_final_selections WHERE image_path = 'n1.png'"), 1);
}

TEST(DiscMenuTest, ImageOfAnotherReleaseRollsBackTheWholeCall) {
  TestDB db;
  auto& repo = *db.repo;
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, Shot("shared.png", "menu", "/other")));
  // fresh.png comes first, so its row is already written when shared.png is refused. The zero
  // count below then proves a rollback, not just an early refusal.
  auto err = repo.AppendManualMenuScreenshots(kCtx, kRelease, {Shot("fresh.png"), Shot("shared.png")},
                                              {MenuSel("fresh.png", "menu"), MenuSel("shared.png", "menu")});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error(), ErrInvalidInput);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshots WHERE source_path = ?", {kRelease}), 0);
  EXPECT_EQ(db.QueryText("SELECT source_path FROM screenshots WHERE image_path = 'shared.png'"), "/other");
  // The single row left is the one saved for the other release before the call.
  EXPECT_EQ(CountRows(db), 1);

  // The replace uses the same upsert, so the clash with the other release is refused there too.
  auto replaced =
      repo.ReplaceDVDMenuScreenshots(kCtx, kRelease, {Shot("shared.png")}, {MenuSel("shared.png", "dvd_menu")});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), ErrInvalidInput);
  EXPECT_EQ(CountRows(db), 1);
}

// Menus captured again are mostly the same pictures: the links the host gave for them stay, found
// by their bytes; a link of other bytes than the file now at its path goes, and so does one that
// never knew its picture's bytes.
TEST(DiscMenuTest, ReplaceDVDMenusKeepsTheLinksOfPicturesTheHostHolds) {
  // Real files are needed here, because links are kept or dropped by comparing the stored digest
  // with the bytes at the image path.
  TestDB db;
  auto& repo = *db.repo;
  pomex::testing::TempDir dir;
  // Writing a name again overwrites the file. The stream is a temporary, closed at the end of its
  // statement, so the bytes are on disk before a digest is taken.
  auto file = [&](const std::string& name, std::string_view bytes) {
    const std::string p = (dir.Path() / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  const std::string same = file("same.png", "menu one"), other = file("other.png", "menu two");
  // A path in the folder with no file behind it: its link is judged by having a digest at all, not
  // by which one.
  const std::string gone = (dir.Path() / "gone.png").string();
  ASSERT_TRUE(repo.ReplaceDVDMenuScreenshots(kCtx, kRelease, {Shot(same), Shot(other), Shot(gone)},
                                             {MenuSel(same, "dvd_menu"), MenuSel(other, "dvd_menu", 1),
                                              MenuSel(gone, "dvd_menu", 2)}));
  auto link = [&](const std::string& image, std::string url, std::string digest) {
    api::UploadedImageLink l = MenuLink(image, "pixhost", std::move(url));
    l.ImageDigest = std::move(digest);
    return l;
  };
  const std::string held = *digest::FileSHA256Hex(same);
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, kRelease, "pixhost",
                                      {link(same, "u-same", held), link(other, "u-other", *digest::FileSHA256Hex(other)),
                                       link(gone, "u-gone", std::string(64, 'a'))}));
  // Captured again: the same picture at its path, another picture over the second one's path.
  file("other.png", "menu two, drawn again");
  // gone.png is left out of the new set, yet it belongs to the old one, so its link is still
  // judged in this call.
  ASSERT_TRUE(repo.ReplaceDVDMenuScreenshots(kCtx, kRelease, {Shot(same), Shot(other)},
                                             {MenuSel(same, "dvd_menu"), MenuSel(other, "dvd_menu", 1)}));
  auto urls = [&] {
    std::vector<std::string> out;
    auto links = repo.ListUploadedImagesByPath(kCtx, kRelease);
    EXPECT_TRUE(links.has_value());
    if (links) for (const auto& l : *links) out.push_back(l.ImgURL);
    return out;
  };
  // u-other was saved with the digest of "menu two", and the file now holds other bytes. u-same
  // still matches its file. u-gone has a digest and no file to contradict it.
  EXPECT_THAT(urls(), ::testing::UnorderedElementsAre("u-same", "u-gone"));
  // A link saved without its picture's bytes cannot be found by them: it goes.
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, kRelease, "imgbox", {MenuLink(same, "imgbox", "u-blind")}));
  // u-blind has an empty digest, which differs from that of same.png, so it goes. u-gone is not
  // looked at this time, since gone.png is no longer a selected screen.
  ASSERT_TRUE(repo.ReplaceDVDMenuScreenshots(kCtx, kRelease, {Shot(same)}, {MenuSel(same, "dvd_menu")}));
  EXPECT_THAT(urls(), ::testing::UnorderedElementsAre("u-same", "u-gone"));
}

TEST(DiscMenuTest, ReplaceDVDMenusKeepsManualMenuImages) {
  TestDB db;
  auto& repo = *db.repo;
  SeedDVDMenus(db);
  // A menu image added by hand, with a screenshot row and a link of its own, next to the seeded
  // DVD-menu screens.
  ASSERT_TRUE(repo.AppendManualMenuScreenshots(kCtx, kRelease, {Shot("m.png")}, {MenuSel("m.png", "menu")}));
  ASSERT_TRUE(repo.SaveUploadedImages(kCtx, kRelease, "imgbox", {MenuLink("m.png", "imgbox", "um")}));

  auto replaced = repo.ReplaceDVDMenuScreenshots(kCtx, kRelease, {Shot("x.png"), Shot("a.png")},
                                                 {MenuSel("x.png", "dvd_menu"), MenuSel("a.png", "dvd_menu", 1)});
  ASSERT_TRUE(replaced.has_value()) << replaced.error().Message();
  // Not filtered against the new screens: a.png is named though it is stored again.
  EXPECT_THAT(*replaced, ::testing::ElementsAre("a.png", "b.png", "c.png"));
  EXPECT_THAT(Selections(repo), ::testing::ElementsAre("x.png=dvd_menu", "a.png=dvd_menu", "m.png=menu",
                                                       "n.png=generated"));
  // a.png is left out of this check because the new set stores it again.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshots WHERE image_path IN ('b.png', 'c.png')"), 0);
  // The seeded links carry no digest and their images have no file, so each is dropped, even that
  // of a.png, which is in both sets. The link of m.png stays, as its source is not replaced.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM uploaded_images WHERE image_path <> 'm.png'"), 0);
  EXPECT_EQ(db.QueryText("SELECT img_url FROM uploaded_images WHERE image_path = 'm.png'"), "um");
  // Both seeded slots showed a replaced screen, so none is left. The slot of a.png is not rebuilt
  // for the new capture.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slots"), 0);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slot_variants"), 0);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshots WHERE image_path = 'm.png'"), 1);

  // Two empty lists remove every DVD-menu screen.
  replaced = repo.ReplaceDVDMenuScreenshots(kCtx, kRelease, {}, {});
  ASSERT_TRUE(replaced.has_value());
  EXPECT_THAT(*replaced, ::testing::ElementsAre("x.png", "a.png"));
  EXPECT_THAT(Selections(repo), ::testing::ElementsAre("m.png=menu", "n.png=generated"));
}

TEST(DiscMenuTest, DeleteRefusesMissingAndNormalSelections) {
  TestDB db;
  auto& repo = *db.repo;
  SeedDVDMenus(db);
  const int64_t before = CountRows(db);
  // The three refusals come from different places: no selection row, a selection of the wrong
  // source, and a blank argument turned away before any query.
  auto missing = repo.DeleteDiscMenuScreenshot(kCtx, kRelease, "nothing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrNotFound);
  auto normal = repo.DeleteDiscMenuScreenshot(kCtx, kRelease, "n.png");
  ASSERT_FALSE(normal);
  EXPECT_EQ(normal.error(), ErrInvalidInput);
  auto blank = repo.DeleteDiscMenuScreenshot(kCtx, kRelease, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), ErrInvalidInput);
  EXPECT_EQ(CountRows(db), before);
  EXPECT_THAT(Selections(repo),
              ::testing::ElementsAre("a.png=dvd_menu", "b.png=dvd_menu", "c.png=dvd_menu", "n.png=generated"));
}

TEST(DiscMenuTest, DeleteThenRestoreGivesEverythingBack) {
  TestDB db;
  auto& repo = *db.repo;
  SeedDVDMenus(db);
  // Taken before the delete, to be compared with the same listings after the restore.
  const auto slots_before = repo.ListScreenshotSlotsByPath(kCtx, kRelease);
  const auto links_before = repo.ListUploadedImagesByPath(kCtx, kRelease);
  const auto shots_before = repo.ListScreenshotsByPath(kCtx, kRelease);
  const int64_t max_id = db.QueryInt("SELECT MAX(id) FROM uploaded_images");

  // Both arguments are padded with blanks; the result below must hold the trimmed texts.
  auto deleted = repo.DeleteDiscMenuScreenshot(kCtx, " " + std::string(kRelease), " b.png ");
  ASSERT_TRUE(deleted.has_value()) << deleted.error().Message();
  EXPECT_EQ(deleted->Selection.SourcePath, kRelease);
  EXPECT_EQ(deleted->Selection.ImagePath, "b.png");
  EXPECT_EQ(deleted->Selection.Order, 1);
  EXPECT_EQ(deleted->Selection.Source, "dvd_menu");
  ASSERT_TRUE(deleted->Screenshot.has_value());
  EXPECT_EQ(*deleted->Screenshot, Shot("b.png"));
  ASSERT_EQ(deleted->UploadedImages.size(), 2u);
  EXPECT_EQ(deleted->UploadedImages[0].Host, "imgbox");
  EXPECT_EQ(deleted->UploadedImages[1].Host, "pixhost");
  EXPECT_EQ(deleted->UploadedLinks, 2);
  // Slot 4 shows a.png, so it is not part of the result even though a variant of b sits under it.
  ASSERT_EQ(deleted->ScreenshotSlots.size(), 1u);
  EXPECT_EQ(deleted->ScreenshotSlots[0].SlotOrder, 3);
  EXPECT_TRUE(deleted->ScreenshotSlots[0].FromDescription);
  // The variants are returned in their own list, not inside the slot.
  EXPECT_TRUE(deleted->ScreenshotSlots[0].Variants.empty());
  // v3 is found through slot 3 and v4 by the image it names, in slot order.
  ASSERT_EQ(deleted->ScreenshotSlotVariants.size(), 2u);
  EXPECT_EQ(deleted->ScreenshotSlotVariants[0].ImgURL, "v3");
  EXPECT_EQ(deleted->ScreenshotSlotVariants[1].ImgURL, "v4");

  // The others close the gap; nothing of b remains, a's records stay.
  EXPECT_THAT(Selections(repo), ::testing::ElementsAre("a.png=dvd_menu", "c.png=dvd_menu", "n.png=generated"));
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshots WHERE image_path = 'b.png'"), 0);
  // The link left is that of a.png, and the slot left is slot 4. No variant remains, since both
  // seeded ones belonged to b.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM uploaded_images"), 1);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slots"), 1);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slot_variants"), 0);

  ASSERT_TRUE(repo.RestoreDiscMenuScreenshot(kCtx, kRelease, *deleted));
  // b's old order 1 is now c's, so b sorts after c.
  EXPECT_THAT(Selections(repo),
              ::testing::ElementsAre("a.png=dvd_menu", "c.png=dvd_menu", "b.png=dvd_menu", "n.png=generated"));
  auto shots_after = repo.ListScreenshotsByPath(kCtx, kRelease);
  ASSERT_TRUE(shots_after.has_value());
  ASSERT_TRUE(shots_before.has_value());
  // All rows share one timestamp, so their listed order is not fixed.
  EXPECT_THAT(*shots_after, ::testing::UnorderedElementsAreArray(*shots_before));
  auto slots_after = repo.ListScreenshotSlotsByPath(kCtx, kRelease);
  ASSERT_TRUE(slots_after.has_value());
  ASSERT_TRUE(slots_before.has_value());
  // The stray variant of slot 4 comes back; the listing keeps variants in stored order within a slot.
  EXPECT_EQ(slots_after->size(), slots_before->size());
  for (size_t i = 0; i < slots_after->size(); ++i) {
    EXPECT_EQ((*slots_after)[i].SlotOrder, (*slots_before)[i].SlotOrder);
    // Variants are compared without regard to order, because a restored row may be listed in
    // another place than before.
    EXPECT_THAT((*slots_after)[i].Variants, ::testing::UnorderedElementsAreArray((*slots_before)[i].Variants));
  }
  auto links_after = repo.ListUploadedImagesByPath(kCtx, kRelease);
  ASSERT_TRUE(links_after.has_value());
  EXPECT_THAT(*links_after, ::testing::UnorderedElementsAreArray(*links_before));
  // Restored links are new rows. The highest id still belongs to a.png after the delete, so the
  // first restored link of b gets the next one.
  EXPECT_EQ(db.QueryInt("SELECT MIN(id) FROM uploaded_images WHERE image_path = 'b.png'"), max_id + 1);
}

TEST(DiscMenuTest, DeleteKeepsANonMenuScreenshotRowAndRestoreRefusesIt) {
  TestDB db;
  auto& repo = *db.repo;
  // The row has the purpose "final" while the selection is of the menu source. The delete goes by
  // the source and therefore accepts the image, but the row itself is outside its purpose filter
  // and stays.
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, Shot("f.png", "final")));
  ASSERT_TRUE(repo.SaveFinalSelections(kCtx, kRelease, {MenuSel("f.png", "menu")}));
  auto deleted = repo.DeleteDiscMenuScreenshot(kCtx, kRelease, "f.png");
  ASSERT_TRUE(deleted.has_value()) << deleted.error().Message();
  ASSERT_TRUE(deleted->Screenshot.has_value());
  EXPECT_EQ(deleted->Screenshot->Purpose, "final");
  EXPECT_EQ(db.QueryText("SELECT purpose FROM screenshots WHERE image_path = 'f.png'"), "final");
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_final_selections"), 0);

  // The returned result cannot be restored, because its screenshot row has a purpose other than
  // menu. The selection stays deleted.
  auto err = repo.RestoreDiscMenuScreenshot(kCtx, kRelease, *deleted);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error(), ErrInvalidInput);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_final_selections"), 0);
}

TEST(DiscMenuTest, RestoreChecksEverythingBeforeWriting) {
  TestDB db;
  auto& repo = *db.repo;
  SeedDVDMenus(db);
  auto deleted = repo.DeleteDiscMenuScreenshot(kCtx, kRelease, "b.png");
  ASSERT_TRUE(deleted.has_value());
  // Counted after the delete, so that a refused restore must leave exactly this state.
  const int64_t before = CountRows(db);

  using Mutate = void (*)(api::DiscMenuDeleteResult&);
  // Each change breaks one value of a result that is otherwise restorable. The second variant and
  // the second link are among those changed, so the checks are seen to go past the first entry.
  const std::pair<const char*, Mutate> cases[] = {
      {"variant with blank host", [](auto& d) { d.ScreenshotSlotVariants[1].Host = " "; }},
      {"variant of another release", [](auto& d) { d.ScreenshotSlotVariants[0].SourcePath = "/other"; }},
      {"link with blank host", [](auto& d) { d.UploadedImages[0].Host = ""; }},
      {"link of another image", [](auto& d) { d.UploadedImages[1].ImagePath = "a.png"; }},
      {"slot of another image", [](auto& d) { d.ScreenshotSlots[0].ImagePath = "c.png"; }},
      {"screenshot of another image", [](auto& d) { d.Screenshot->ImagePath = "c.png"; }},
      {"normal selection", [](auto& d) { d.Selection.Source = "generated"; }},
      {"selection of another release", [](auto& d) { d.Selection.SourcePath = "/other"; }},
      {"blank image", [](auto& d) { d.Selection.ImagePath = " "; }},
  };
  for (const auto& [name, mutate] : cases) {
    SCOPED_TRACE(name);
    // A fresh copy for each case keeps an earlier change from being the reason for a later
    // refusal.
    auto copy = *deleted;
    mutate(copy);
    auto err = repo.RestoreDiscMenuScreenshot(kCtx, kRelease, copy);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error(), ErrInvalidInput);
    EXPECT_EQ(CountRows(db), before);
  }
  auto blank_path = repo.RestoreDiscMenuScreenshot(kCtx, " ", *deleted);
  ASSERT_FALSE(blank_path);
  EXPECT_EQ(blank_path.error(), ErrInvalidInput);

  // A restore without a screenshot row puts back the rest.
  auto bare = *deleted;
  bare.Screenshot.reset();
  ASSERT_TRUE(repo.RestoreDiscMenuScreenshot(kCtx, kRelease, bare));
  // The missing row is not made up from the selection, while both links of b come back.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshots WHERE image_path = 'b.png'"), 0);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM uploaded_images WHERE image_path = 'b.png'"), 2);
}

TEST(DiscMenuTest, ClosedRepositoryIsNotInitialized) {
  TestDB db;
  ASSERT_TRUE(db.repo->Close());
  // Empty lists are a valid batch on an open repository, so the error here can come only from the
  // open check.
  auto err = db.repo->AppendManualMenuScreenshots(kCtx, kRelease, {}, {});
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "db: repository not initialized");
  auto deleted = db.repo->DeleteDiscMenuScreenshot(kCtx, kRelease, "a.png");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Message(), "db: repository not initialized");
}

}  // namespace
}  // namespace pomex::db
