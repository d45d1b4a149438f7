/*
 * Checks the screenshot and final selection calls of the repository against a fresh TestDB in each
 * test that touches storage. Most steps build on rows left by the steps before them, so their
 * order within a test matters. Selections are compared as short image:order:source texts, and raw
 * SQL is used where a stored form or a link row cannot be reached through the calls under test.
 * The last test runs the ordering function alone, without a database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

// The zero time lets the tests leave out SelectedAt, which the code under test fills in when it
// saves.
api::ScreenshotFinalSelection Sel(std::string image, int64_t order, std::string source) {
  return {"/r", std::move(image), order, std::move(source), Time()};
}

// Leaves the time out of the text, because it depends on the clock.
std::vector<std::string> Images(const std::vector<api::ScreenshotFinalSelection>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.ImagePath + ":" + std::to_string(s.Order) + ":" + s.Source);
  return out;
}

TEST(ScreenshotsTest, SaveListMoveDelete) {
  TestDB db;
  auto& repo = *db.repo;
  std::shared_ptr<api::MetadataRepository> iface = db.repo;  // the repository serves the shared interface
  EXPECT_TRUE(iface->ListScreenshotsByPath(kCtx, "/r")->empty());
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, {"/r", "b.png", 20, 480, 1920, 1080, "final", Time()}));
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, {"/r", "a.png", 10, 240, 1920, 1080, "final", Time()}));
  // Checked in SQL because the stored text matters here: a zero capture time is written out in
  // full, not replaced by the current time.
  EXPECT_EQ(db.QueryText("SELECT captured_at FROM screenshots WHERE image_path = 'a.png'"), "0001-01-01T00:00:00Z");
  auto list = repo.ListScreenshotsByPath(kCtx, " /r ");
  ASSERT_EQ(list->size(), 2u);
  // a.png was saved second but has timestamp 10 against 20, so it must come first.
  EXPECT_EQ((*list)[0].ImagePath, "a.png");
  EXPECT_TRUE((*list)[0].CapturedAt.IsZero());
  // The same image saved for another release moves there.
  ASSERT_TRUE(repo.SaveScreenshot(kCtx, {"/other", "a.png", 1, 1, 1, 1, "final", Time()}));
  // Only b.png is left under /r, since a.png now belongs to /other.
  EXPECT_EQ(repo.ListScreenshotsByPath(kCtx, "/r")->size(), 1u);
  // This row leaves image_digest to the column's default, which makes it a link of unknown bytes.
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at) VALUES ('/r', 'b.png', 'h', 't')");
  db.Exec("INSERT INTO uploaded_images (source_path, image_path, host, uploaded_at, image_digest) "
          "VALUES ('/r', 'b.png', 'h2', 't', 'bytes of b')");
  ASSERT_TRUE(repo.DeleteScreenshot(kCtx, "b.png"));
  // The link of unknown bytes goes with its file; the one that knows its bytes stays for them.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM uploaded_images"), 1);
  // The count alone would not tell which link survived.
  EXPECT_EQ(db.QueryText("SELECT host FROM uploaded_images"), "h2");
  EXPECT_TRUE(repo.ListScreenshotsByPath(kCtx, "/r")->empty());
}

TEST(FinalSelectionsTest, SaveReplaceAndOrdering) {
  TestDB db;
  auto& repo = *db.repo;
  // Covers the source rules in one save: " menu " is trimmed, a blank source becomes unknown, and
  // "Menu" keeps its capital letter.
  ASSERT_TRUE(repo.SaveFinalSelections(kCtx, "/r", {Sel("m1", 0, "dvd_menu"), Sel("m2", 1, " menu "),
                                                    Sel("g1", 2, "generated"), Sel("g2", 3, ""), Sel("g3", 4, "Menu")}));
  auto list = repo.ListFinalSelections(kCtx, "/r");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(Images(*list), (std::vector<std::string>{"m1:0:dvd_menu", "m2:1:menu", "g1:2:generated", "g2:3:unknown",
                                                     "g3:4:Menu"}));

  // A blank image path anywhere leaves the stored list as it was.
  EXPECT_EQ(repo.SaveFinalSelections(kCtx, "/r", {Sel("x", 0, "generated"), Sel(" ", 1, "generated")}).error(),
            ErrInvalidInput);
  // The first entry of the refused list was valid, so five rows here show that the delete and that
  // insert were both undone.
  EXPECT_EQ(repo.ListFinalSelections(kCtx, "/r")->size(), 5u);

  // Menu selections stay first; new normal ones follow.
  ASSERT_TRUE(repo.ReplaceNormalFinalSelections(kCtx, "/r", {Sel("n2", 9, "existing"), Sel("n1", 9, "generated")}));
  // Both new entries had order 9, so n2 stays ahead of n1 as given. The old g3 is gone too: its
  // source "Menu" does not count as a disc menu.
  EXPECT_EQ(Images(*repo.ListFinalSelections(kCtx, "/r")),
            (std::vector<std::string>{"m1:0:dvd_menu", "m2:1:menu", "n2:2:existing", "n1:3:generated"}));
  EXPECT_EQ(repo.ReplaceNormalFinalSelections(kCtx, "/r", {Sel("x", 0, "dvd_menu")}).error(), ErrInvalidInput);
  auto other = Sel("x", 0, "generated");
  other.SourcePath = "/other";
  EXPECT_EQ(repo.ReplaceNormalFinalSelections(kCtx, "/r", {other}).error(), ErrInvalidInput);

  ASSERT_TRUE(repo.DeleteFinalSelection(kCtx, "m2"));
  // The orders keep their gap at 1 after the delete.
  EXPECT_EQ(Images(*repo.ListFinalSelections(kCtx, "/r")),
            (std::vector<std::string>{"m1:0:dvd_menu", "n2:2:existing", "n1:3:generated"}));
}

TEST(FinalSelectionsTest, RewriteOrdersMenusFirstAndDropsRepeats) {
  std::vector<api::ScreenshotFinalSelection> in = {Sel("g", 0, "generated"), Sel("d", 5, "dvd_menu"),
                                                   Sel("g", 1, "dvd_menu"), Sel(" ", 0, "menu")};
  // The generated g has the lowest order of all, yet the menu entry of the same image wins because
  // menus are taken first.
  auto out = orderFinalSelections("/r", in);
  EXPECT_EQ(Images(out), (std::vector<std::string>{"g:0:dvd_menu", "d:1:dvd_menu"}));
}

}  // namespace
}  // namespace pomex::db
