/*
 * Follows one release through replacing, listing and upserting its screenshot slots, on a single
 * database whose state carries over from step to step. It covers how variants are tied to slots by
 * order, which fields tell two variants apart, and that a failed replacement leaves the stored
 * slots in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/test_util.h"

namespace pomex::db {
namespace {

using testutil::TestDB;

using testutil::kCtx;

// Leaves the upload time zero and the remaining texts empty.
api::ScreenshotSlotVariant Variant(int64_t order, std::string host, std::string scope, std::string url) {
  api::ScreenshotSlotVariant v;
  v.SlotOrder = order;
  v.Host = std::move(host);
  v.UsageScope = std::move(scope);
  v.ImgURL = std::move(url);
  return v;
}

TEST(SlotsTest, ReplaceListUpsert) {
  TestDB db;
  auto& repo = *db.repo;
  EXPECT_TRUE(repo.ListScreenshotSlotsByPath(kCtx, "/r")->empty());
  api::ScreenshotSlot slot;
  slot.SlotOrder = 2;
  slot.ImagePath = " a.png ";
  slot.RenderInScreenshots = true;
  // The order 9 is wrong on purpose: the slot's own order 2 must win when it is stored.
  slot.Variants = {Variant(9, "imgbox", "", "u1")};
  ASSERT_TRUE(repo.ReplaceScreenshotSlots(kCtx, "/r", {slot}));
  // No slot has order 4, so this row is stored but must not show up in the list.
  ASSERT_TRUE(repo.UpsertScreenshotSlotVariants(kCtx, "/r", {Variant(4, "imgbox", "global", "orphan")}));
  auto list = repo.ListScreenshotSlotsByPath(kCtx, "/r");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ImagePath, "a.png");
  ASSERT_EQ((*list)[0].Variants.size(), 1u);
  EXPECT_EQ((*list)[0].Variants[0].SlotOrder, 2);
  EXPECT_EQ((*list)[0].Variants[0].UsageScope, "");
  EXPECT_TRUE((*list)[0].Variants[0].UploadedAt.IsZero());
  // A zero upload time is kept as empty text, unlike the capture time of a screenshot, which is
  // written out in full.
  EXPECT_EQ(db.QueryText("SELECT uploaded_at FROM screenshot_slot_variants WHERE slot_order = 2"), "");

  ASSERT_TRUE(repo.UpsertScreenshotSlotVariants(kCtx, "/r", {Variant(2, "imgbox", "", "u2")}));
  ASSERT_TRUE(repo.UpsertScreenshotSlotVariants(kCtx, "/r", {Variant(2, "imgbox", "tracker:PTP", "u3")}));
  list = repo.ListScreenshotSlotsByPath(kCtx, "/r");
  // The first upsert matched the existing key and changed u1 to u2; the second has another scope
  // and added a row. That makes two variants, not three.
  ASSERT_EQ((*list)[0].Variants.size(), 2u);
  EXPECT_EQ((*list)[0].Variants[0].ImgURL, "u2");

  // Two slots with one order fail the whole replacement.
  auto err = repo.ReplaceScreenshotSlots(kCtx, "/r", {slot, slot});
  ASSERT_FALSE(err);
  // Finding the text at position 0 checks the start of the message only, since the rest comes from
  // SQLite.
  EXPECT_EQ(err.error().Message().rfind("db replace screenshot slots: insert slot 2: ", 0), 0u);
  EXPECT_EQ(repo.ListScreenshotSlotsByPath(kCtx, "/r")->size(), 1u);

  ASSERT_TRUE(repo.ReplaceScreenshotSlots(kCtx, "/r", {}));
  // Zero rows means the variant stored under the missing slot 4 was cleared too.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM screenshot_slot_variants"), 0);
}

}  // namespace
}  // namespace pomex::db
