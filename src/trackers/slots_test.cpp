/*
 * Checks how slots are paired with source images and uploaded links, and which link of a slot a
 * tracker gets. Pairing relies on keys cut from file names and URLs, with position as the
 * fallback; uploaded links then become variants of the slots, and selection picks one variant for
 * each rendered slot by scope, host policy and age. The functions under test change the slot list
 * in place, so steps within a test often build on the state left by the step before. Paths are
 * plain strings here; no test creates a file.
 */
#include "trackers/slots.h"

#include <gtest/gtest.h>

namespace pomex::trackers {
namespace {

// The "/rel" is the same release path that the append test passes to appendSourceImageSlots.
api::ScreenshotSlot renderedSlot(std::string originalURL, std::string imagePath = "") {
  api::ScreenshotSlot s;
  s.SourcePath = "/rel";
  s.OriginalURL = std::move(originalURL);
  s.ImagePath = std::move(imagePath);
  s.RenderInScreenshots = true;
  return s;
}

api::ScreenshotImage localImage(std::string path) {
  api::ScreenshotImage i;
  i.Path = std::move(path);
  return i;
}

api::ScreenshotSlotVariant variant(std::string host, std::string scope, int64_t at) {
  api::ScreenshotSlotVariant v;
  v.Host = std::move(host);
  v.UsageScope = std::move(scope);
  // Reads v.Host, not host: the parameter has been moved from by now.
  v.ImgURL = "https://" + v.Host + "/" + std::to_string(at) + ".png";
  v.UploadedAt = Time::FromUnix(at);
  return v;
}

// A key is the last path element in lower case, without query, extension and one trailing group of
// underscore and digits. "Movie.2020.01ss_12345678.png" gives "movie.2020.01ss", while "x_y" stays
// whole because y is no number. A URL without a file name gives an empty key.
TEST(SlotsTest, ImageKeys) {
  const std::pair<const char*, const char*> urls[] = {
      {"https://i.example/view/Movie.2020.01ss_12345678.png", "movie.2020.01ss"},
      {"https://i.example/view/ABC.png/", "abc"},
      {"https://i.example/x_y.jpg?x=1", "x_y"},
      {"https://i.example", ""},
      {"https://i.example///", ""},
  };
  for (const auto& [in, want] : urls) EXPECT_EQ(screenshotURLMatchKey(in), want) << in;
  // Backslashes separate folders too, whatever system the test runs on.
  EXPECT_EQ(screenshotSourceMatchKey("C:\\shots\\Movie.2020.01ss_12345678.png"), "movie.2020.01ss");
  EXPECT_EQ(screenshotSourceMatchKey("/tmp/rel/tracker/abc_03.png"), "abc");
  EXPECT_EQ(screenshotSourceMatchKey("/tmp/rel/tracker/1234_03"), "1234");
  EXPECT_EQ(screenshotBaseMatchKey(" . "), "");
}

// The keys of the images are "b" and "zz", so only the slot for b.png finds a partner. That one
// match is enough to rule out pairing by position, and the left-over image is not handed to slot
// 0.
TEST(SlotsTest, AlignByKeyStopsUnmatchedSlots) {
  std::vector<api::ScreenshotSlot> slots = {renderedSlot("https://h/a.png"), renderedSlot("https://h/b.png"),
                                            renderedSlot("https://h/c.png")};
  slots[2].RenderInScreenshots = false;
  std::vector<api::ScreenshotImage> images = {localImage("/w/b_02.png"), localImage("/w/zz_01.png")};
  EXPECT_TRUE(alignRenderableSlotsToSourceImages(slots, images));
  EXPECT_FALSE(slots[0].RenderInScreenshots) << "a rendered slot without a match stops rendering";
  EXPECT_TRUE(slots[1].RenderInScreenshots);
  EXPECT_EQ(slots[1].ImagePath, "/w/b_02.png");
  EXPECT_EQ(slots[1].OriginalKey, "/w/b_02.png");
  EXPECT_TRUE(slots[2].ImagePath.empty()) << "slots that are not rendered are left alone";
}

// The keys p, q and r match neither "1" nor "2", so the images are dealt out in list order.
TEST(SlotsTest, AlignByPositionWithoutAnyMatch) {
  std::vector<api::ScreenshotSlot> slots = {renderedSlot("https://h/p.png"), renderedSlot("https://h/q.png"),
                                            renderedSlot("https://h/r.png")};
  slots[0].OriginalKey = "keep";
  std::vector<api::ScreenshotImage> images = {localImage("/w/1.png"), localImage("/w/2.png")};
  EXPECT_TRUE(alignRenderableSlotsToSourceImages(slots, images));
  EXPECT_EQ(slots[0].ImagePath, "/w/1.png");
  // Only a blank key is filled with the image's path; one that is set survives.
  EXPECT_EQ(slots[0].OriginalKey, "keep");
  EXPECT_EQ(slots[1].ImagePath, "/w/2.png");
  EXPECT_FALSE(slots[2].RenderInScreenshots) << "beyond the images";
  // A slot with its own image keeps it and still uses up an image.
  std::vector<api::ScreenshotSlot> own = {renderedSlot("https://h/p.png", "/mine.png"), renderedSlot("https://h/q.png")};
  EXPECT_TRUE(alignRenderableSlotsToSourceImages(own, images));
  EXPECT_EQ(own[0].ImagePath, "/mine.png");
  EXPECT_EQ(own[1].ImagePath, "/w/2.png");
  std::vector<api::ScreenshotSlot> none;
  // False means that nothing was changed.
  EXPECT_FALSE(alignRenderableSlotsToSourceImages(none, images));
}

// Attach, append and detach run on one list, in this order, and each expectation depends on what
// the earlier calls left behind.
TEST(SlotsTest, AttachAppendDetach) {
  std::vector<api::ScreenshotSlot> slots = {renderedSlot("https://h/a.png"), renderedSlot("https://h/b.png")};
  slots[1].SectionKind = "comparison";
  std::vector<api::ScreenshotImage> images = {localImage("/w/a_01.png"), localImage("/w/b_02.png")};
  EXPECT_TRUE(attachMatchingSourceImagesToSlots(slots, images));
  EXPECT_EQ(slots[0].ImagePath, "/w/a_01.png");
  EXPECT_TRUE(slots[1].ImagePath.empty()) << "comparison slots are not attached";

  // Slot 0 already holds a_01.png, so only b_02.png gets a new slot. The comparison slot has the
  // matching key but does not hold the image, and so does not prevent it.
  EXPECT_TRUE(appendSourceImageSlots(slots, "/rel", images));
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[2].ImagePath, "/w/b_02.png");
  EXPECT_EQ(slots[2].SourceKind, "tracker_metadata");
  EXPECT_EQ(slots[2].SectionKind, "wrapped");
  EXPECT_EQ(slots[2].SlotOrder, 2);
  EXPECT_EQ(slots[1].OriginalKey, "https://h/b.png") << "renumbering fills blank keys";
  // Repeating the call adds nothing, since both images are now held by slots.
  EXPECT_FALSE(appendSourceImageSlots(slots, "/rel", images));

  // Puts one path into the comparison slot and the appended slot, so that detaching has to tell
  // them apart by section.
  slots[1].ImagePath = "/w/b_02.png";
  api::ScreenshotSlotVariant v = variant("imgbox", "", 1);
  v.ImagePath = "/w/b_02.png";
  // Only the first variant carries the detached path; the ptpimg one has no path and must survive.
  slots[1].Variants = {v, variant("ptpimg", "global", 2)};
  EXPECT_TRUE(detachComparisonSourceImagesFromSlots(slots, {localImage("/w/b_02.png")}));
  EXPECT_TRUE(slots[1].ImagePath.empty());
  ASSERT_EQ(slots[1].Variants.size(), 1u);
  EXPECT_EQ(slots[1].Variants[0].Host, "ptpimg");
  EXPECT_EQ(slots[2].ImagePath, "/w/b_02.png") << "only comparison slots are detached";
}

// Three rules in order of weight: a variant scoped to the tracker itself, then the policy's
// preferred hosts, then the latest upload.
TEST(SlotsTest, SelectionPrefersOwnScopeThenPolicyThenNewest) {
  std::vector<api::ScreenshotSlot> slots = {renderedSlot(""), renderedSlot(""), renderedSlot("https://ptpimg.me/x.png")};
  // The newest upload, imgbox at 5, loses to the preferred host; between the two ptpimg variants 3
  // beats 1.
  slots[0].Variants = {variant("imgbox", "global", 5), variant("ptpimg", "global", 1), variant("ptpimg", "global", 3)};
  slots[1].Variants = {variant("imgbox", "global", 9), variant("hdbimg", "tracker:HDB", 1)};
  imageHostPolicy policy;
  policy.preferred = {"ptpimg"};
  // The tracker is given in lower case and still matches the scope "tracker:HDB".
  auto got = selectScreenshotsFromSlots("hdb", slots, policy);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->images.size(), 3u);
  EXPECT_EQ(got->images[0].ImgURL, "https://ptpimg/3.png") << "preferred host, then newest";
  EXPECT_EQ(got->images[1].Host, "hdbimg") << "own scope before global";
  EXPECT_EQ(got->images[2].ImgURL, "https://ptpimg.me/x.png") << "the original link as the last resort";
  EXPECT_EQ(got->images[2].Index, 2);
  // The chosen images come from different hosts and scopes, so no single name fits the set.
  EXPECT_EQ(got->host, "mixed");
  EXPECT_EQ(got->scope, "mixed");

  // allowed outweighs preferred: ptpimg is still preferred, but slot 0 must now fall back to
  // imgbox. Without the link-only slot and the hdbimg variant, all choices agree and the real
  // names are reported.
  policy.allowed = {"imgbox"};
  slots.pop_back();
  slots[1].Variants.pop_back();
  got = selectScreenshotsFromSlots("BLU", slots, policy);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->host, "imgbox");
  EXPECT_EQ(got->scope, "global");

  // A local file alone cannot be shown, as there is neither a variant nor an original link. One
  // such slot fails the whole selection; it is not skipped.
  slots.push_back(renderedSlot("", "/w/z.png"));
  slots.back().SlotOrder = 7;
  auto missing = selectScreenshotsFromSlots("BLU", slots, policy);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "missing eligible screenshot variant for slot 7 (/w/z.png)");
  // Under a policy without restrictions the message drops the word "eligible", since no host rule
  // can have excluded a variant.
  missing = selectScreenshotsFromSlots("BLU", slots, imageHostPolicy{});
  EXPECT_EQ(missing.error().Message(), "missing screenshot variant for slot 7 (/w/z.png)");

  // No slots at all is a success with no images, unlike a slot that lacks a variant.
  auto empty = selectScreenshotsFromSlots("BLU", {}, policy);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->images.empty());
}

TEST(SlotsTest, EligibilityAndRehostSources) {
  // The blanks around the first path are deliberate: the rehost list below must return it trimmed.
  std::vector<api::ScreenshotSlot> slots = {renderedSlot("", " /w/a.png "), renderedSlot("", "/w/b.png")};
  slots[0].SlotOrder = 4;
  slots[1].SlotOrder = 1;
  slots[0].Variants = {variant("imgbox", "tracker:HDB", 1)};
  slots[1].Variants = {variant("imgbox", "global", 1)};
  EXPECT_TRUE(allRenderableSlotsHaveEligibleVariant(slots, "HDB", {}));
  // Slot 0 has only a variant scoped to HDB, and one slot without an eligible variant makes the
  // answer false.
  EXPECT_FALSE(allRenderableSlotsHaveEligibleVariant(slots, "BLU", {}));
  imageHostPolicy onlyPtp;
  onlyPtp.allowed = {"ptpimg"};
  EXPECT_FALSE(allRenderableSlotsHaveEligibleVariant(slots, "HDB", onlyPtp));
  // An empty list is not vacuously true.
  EXPECT_FALSE(allRenderableSlotsHaveEligibleVariant({}, "HDB", {}));
  auto sources = slotSourceImagesForRehost(slots);
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].Index, 4) << "slot list order, numbered by slot order";
  EXPECT_EQ(sources[0].Path, "/w/a.png");
  EXPECT_EQ(sources[1].Index, 1);
  // Scopes are compared without regard to case or outer blanks.
  EXPECT_TRUE(uploadEligibleForTracker(" GLOBAL", "x"));
  EXPECT_TRUE(uploadEligibleForTracker("tracker:hdb", "HDB"));
  EXPECT_FALSE(uploadEligibleForTracker("tracker:hdb", "BLU"));
  EXPECT_EQ(usageScopeForHost("definitely-not-an-owned-host"), "global");
  EXPECT_EQ(usageScopeForHost(" HDB "), "tracker:HDB");
}

}  // namespace
}  // namespace pomex::trackers

namespace pomex::trackers {
namespace {

// A link finds its slot by path or, as in the third link of the test below, by a raw URL equal to
// the slot's original one.
api::UploadedImageLink upload(std::string path, std::string host, std::string scope, std::string raw = "") {
  api::UploadedImageLink l;
  l.ImagePath = std::move(path);
  l.Host = std::move(host);
  l.UsageScope = std::move(scope);
  l.RawURL = std::move(raw);
  return l;
}

// The first two links name the same slot, host and scope once normalised, so they count once. The
// third finds slot 2 by its URL, and the fourth matches nothing and goes to slot 3 by order. That
// makes applied 1 + 1 + 1 = 3, with the ordered one included.
TEST(SlotsTest, UploadedVariants) {
  std::vector<api::ScreenshotSlot> slots(4);
  for (auto& s : slots) s.RenderInScreenshots = true;
  slots[0].ImagePath = "/a.png";
  slots[1].OriginalURL = "https://old/x.png";
  slots[2].OriginalURL = "https://old/x.png";  // the last of a shared URL takes the link
  slots[1].RenderInScreenshots = false;
  // The odd case and the blank test that host and scope are normalised before comparing; otherwise
  // the upload would be added beside this variant.
  slots[0].Variants = {variant("ImgBox ", "GLOBAL", 1)};
  auto counts = ApplyUploadedVariantsToSlots(
      slots, {upload("/a.png", "imgbox", ""), upload("/a.png", "IMGBOX", "global"), upload("", "ptpimg", "", "https://old/x.png"),
              upload("/new.png", "imgbox", "tracker:hdb")});
  EXPECT_EQ(counts.applied, 3) << "a repeated link is not counted";
  EXPECT_EQ(counts.ordered, 1);
  EXPECT_EQ(counts.unmatched, 0);
  ASSERT_EQ(slots[0].Variants.size(), 1u) << "same host and scope replace the old variant";
  EXPECT_EQ(slots[0].Variants[0].UsageScope, "global");
  EXPECT_TRUE(slots[1].Variants.empty());
  ASSERT_EQ(slots[2].Variants.size(), 1u);
  EXPECT_EQ(slots[3].ImagePath, "/new.png") << "the only open slot takes the left-over link";
  // The tracker's name in the scope is stored in upper case, although the link had "tracker:hdb".
  EXPECT_EQ(slots[3].Variants.at(0).UsageScope, "tracker:HDB");

  std::vector<api::ScreenshotSlot> two(2);
  for (auto& s : two) s.RenderInScreenshots = true;
  // Above, one left-over link met one open slot. Here either slot could be the right one, so the
  // link is reported as unmatched and both slots stay as they were.
  auto none = ApplyUploadedVariantsToSlots(two, {upload("/q.png", "imgbox", "")});
  EXPECT_EQ(none.unmatched, 1) << "one link for two open slots: nothing by order";
  EXPECT_TRUE(two[0].ImagePath.empty());
}

}  // namespace
}  // namespace pomex::trackers
