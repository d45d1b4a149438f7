/*
 * Checks group choice, text cleaning, merging of stored records and the handling of menu and slot
 * images, using small hand-made records. The tests register no description rules themselves, so
 * the cases that depend on a tracker's kind or signature rule need the program's tracker
 * registrations linked in. The link test chains two helpers, feeding the collected links into the
 * choice of host, so its later counts depend on the earlier ones.
 */
#include "trackers/description_assets_text.h"

#include <gtest/gtest.h>

namespace pomex::trackers {
namespace {

// Leaving the tracker list out makes a group that covers every tracker.
api::DescriptionBuilderGroup group(std::string key, std::vector<std::string> trackers = {}) {
  api::DescriptionBuilderGroup g;
  g.GroupKey = std::move(key);
  g.Trackers = std::move(trackers);
  return g;
}

// A time of 0 leaves the update time unset, which is how the tests make an undated record.
api::TrackerMetadata record(std::string tracker, std::string desc, int64_t at, std::vector<std::string> urls = {}) {
  api::TrackerMetadata r;
  r.Tracker = std::move(tracker);
  r.Description = std::move(desc);
  if (at) r.UpdatedAt = Time::FromUnix(at);
  r.ImageURLs = std::move(urls);
  return r;
}

TEST(DescriptionAssetsTextTest, Groups) {
  EXPECT_EQ(DescriptionOverrideGroupForTracker(" blu "), "unit3d");
  EXPECT_EQ(DescriptionOverrideGroupForTracker("ACM"), "acm");
  EXPECT_EQ(DescriptionOverrideGroupForTracker("PTP"), "ptp");
  EXPECT_EQ(DescriptionOverrideGroupForTracker(" "), "");
  // For LST the tracker scope scores 4 and comes first although it is second in the input. The
  // bare key precedes the global one because both score 2 and the input order then decides.
  std::vector<api::DescriptionBuilderGroup> groups = {group("unit3d", {"LST"}), group("unit3d||tracker:LST", {"LST"}),
                                                      group("unit3d|imgbox|global"), group("ptp")};
  EXPECT_EQ(matchingPreparationDescriptionGroupKeys(groups, "lst"),
            (std::vector<std::string>{"unit3d||tracker:LST", "unit3d", "unit3d|imgbox|global"}));
  // The first two groups list LST alone, so BLU is left with the group that has no tracker list.
  EXPECT_EQ(matchingPreparationDescriptionGroupKeys(groups, "BLU"), (std::vector<std::string>{"unit3d|imgbox|global"}));
  // The group for ACM is "acm", and none of the keys starts with it.
  EXPECT_TRUE(matchingPreparationDescriptionGroupKeys(groups, "ACM").empty());
  EXPECT_EQ(matchingPreparationDescriptionGroupKeys({group("hdb|hdb|global")}, "HDB"), (std::vector<std::string>{"hdb|hdb|global"}));
}

TEST(DescriptionAssetsTextTest, Cleaning) {
  // Cutting the block leaves one line feed before it and four after it. The run of five collapses
  // to two.
  std::string nfo = "Top\n[center][spoiler=Scene NFO:][code]nfo[/code][/spoiler][/center]\n\n\n\nBottom";
  EXPECT_EQ(sanitizeTrackerDescription("BLU", nfo), "Top\n\nBottom");
  std::string own = "Text\n[right][url=https://github.com/pomex-app/pomex][size=4]Uploaded by pomex[/size][/url][/right]";
  EXPECT_EQ(sanitizeTrackerDescription("ANT", own), "Text");
  // The same text as for ANT, but the rules for BLU do not ask for the cut, so the signature must
  // come back unchanged.
  EXPECT_EQ(sanitizeTrackerDescription("BLU", own), own);
  EXPECT_EQ(sanitizeTrackerDescription("X", "a [center]Find our uploads [url=https://s.example/torrents?name=G]here[/url][/center]"),
            "a");
  // Another tool's line and logo, whatever its name; the user's own words stay.
  const std::pair<std::string, std::string> signatures[] = {
      {"[center]Uploaded with \u2764 using Parcel Post[/center]", ""},
      {"[right]Uploaded with [color=red]\u2764[/color] using relay-kit v2[/right]", ""},
      {"[img=120]https://i.ibb.co/2NVWb0c/logo.webp[/img]", ""},
      {"[right][size=8]Created by Tessaline v2.1[/size][/right]", ""},
      {"[center]Created by Tessaline 3[/center]", ""},
      {"[img]https://i.ibb.co/other/logo.webp[/img]", "[img]https://i.ibb.co/other/logo.webp[/img]"},
      {"[center]Uploaded with \u2764 using [b]care[/b][/center]",
       "[center]Uploaded with \u2764 using [b]care[/b][/center]"},
  };
  // An empty expected value means the whole second line goes. The line feed after "Top" is then
  // trimmed too.
  for (const auto& [text, kept] : signatures)
    EXPECT_EQ(sanitizeTrackerDescription("X", "Top\n" + text), kept.empty() ? "Top" : "Top\n" + kept) << text;
}

TEST(DescriptionAssetsTextTest, CombiningAndLinks) {
  // Sorted by time the order is AITHER, BLU, OE, with the undated record last. BLU's text repeats
  // AITHER's apart from case, so the newer lower-case spelling is expected.
  std::vector<api::TrackerMetadata> records = {record("BLU", "Same Text", 10), record("AITHER", "same text", 20),
                                               record("OE", "Other", 0)};
  EXPECT_EQ(combineDescriptions("BLU", records), "same text\n\nOther") << "newer first, case repeats once";
  EXPECT_EQ(filterTrackerMetadataByName(records, " blu ").size(), 1u);

  // Seven links go in. One TMDB link and the second copy of a.png drop out, which leaves five:
  // three on one host and two on the other.
  std::vector<api::TrackerMetadata> links = {
      record("A", "", 5, {"https://img100.pixhost.to/images/1/a.png", " https://image.tmdb.org/p.jpg ",
                          "https://img100.pixhost.to/images/1/b.png"}),
      record("B", "", 1, {"https://img100.pixhost.to/images/1/a.png", "https://images2.imgbox.com/x/y.png",
                          "https://img100.pixhost.to/images/1/c.png", "https://images2.imgbox.com/x/z.png"})};
  auto urls = collectImageURLs(links);
  ASSERT_EQ(urls.size(), 5u) << "TMDB links and repeats are dropped";
  auto shots = resolveTrackerScreenshots(urls);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[2].Index, 2);
  // Record A is newer than B, so its links come first and a.png leads the result.
  EXPECT_EQ(shots[0].RawURL, "https://img100.pixhost.to/images/1/a.png");
  // Each host has one link here. The expected one is second in the input, which shows that input
  // order does not settle a tie.
  auto tie = resolveTrackerScreenshots({"https://img100.pixhost.to/images/1/a.png", "https://images2.imgbox.com/x/y.png"});
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].ImgURL, "https://images2.imgbox.com/x/y.png") << "a tie goes to the smaller host key";
}

TEST(DescriptionAssetsTextTest, MenuSplitAndRewrite) {
  api::ScreenshotImage menu, dupe, shot;
  menu.Path = "/m.png";
  menu.RawURL = "https://h/m.png";
  // This copy has no path and can be recognised as a menu image by its link alone.
  dupe.RawURL = "https://h/m.png";
  shot.RawURL = "https://h/s.png";
  std::vector<api::ScreenshotFinalSelection> sel(2);
  sel[0].ImagePath = "/m.png";
  sel[0].Source = "menu";
  sel[1].ImagePath = "/s.png";
  sel[1].Source = "Menu";
  auto split = splitDescriptionScreenshots({menu, dupe, shot}, sel);
  ASSERT_EQ(split.menu.size(), 1u);
  ASSERT_EQ(split.screenshots.size(), 1u);
  EXPECT_EQ(split.screenshots[0].RawURL, "https://h/s.png");

  // Slots 0 and 2 are rendered and slot 1 is not, so the two resolved images belong to slots 0 and
  // 2. Pairing by plain index would give the second image to the poster.
  std::vector<api::ScreenshotSlot> slots(3);
  for (int i = 0; i < 3; ++i) slots[static_cast<size_t>(i)].SlotOrder = i;
  slots[0].OriginalURL = "https://old/a.png";
  slots[0].RenderInScreenshots = true;
  slots[1].OriginalURL = "https://old/poster.jpg";
  slots[2].OriginalURL = "https://old/c.png";
  slots[2].RenderInScreenshots = true;
  slots[2].SectionKind = "comparison";
  api::ScreenshotImage a, c;
  a.RawURL = "https://new/a.png";
  c.RawURL = "https://new/c.png";
  std::string text = "[img]https://old/a.png[/img]\n[img]https://old/poster.jpg[/img]\n[img]https://old/c.png[/img]";
  // In the final text the poster keeps its old link, because no image was resolved for its slot.
  EXPECT_EQ(rewriteDescriptionSlotURLs(text, slots, {a, c}, true),
            "[img]https://new/a.png[/img]\n[img]https://old/poster.jpg[/img]\n[img]https://new/c.png[/img]");
  // In the draft the poster's link is removed, and its empty image tag stays.
  EXPECT_EQ(rewriteDescriptionSlotURLs(text, slots, {a, c}, false),
            "[img]https://new/a.png[/img]\n[img][/img]\n[img]https://new/c.png[/img]");
  // The second image pairs with slot 2, the comparison, and is dropped. With no selections given,
  // nothing can move to the menu list.
  auto resolved = splitResolvedDescriptionScreenshots(slots, {a, c}, {});
  ASSERT_EQ(resolved.screenshots.size(), 1u) << "the comparison slot's image is not listed";
  EXPECT_EQ(resolved.screenshots[0].RawURL, "https://new/a.png");
}

}  // namespace
}  // namespace pomex::trackers
