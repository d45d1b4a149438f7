/*
 * Checks slot building from descriptions, selections and URL lists without files or network. The
 * first test compares whole slot lists as short strings; the second runs the selection functions
 * on one list in the order they depend on.
 */
#include "trackers/slots_building.h"

#include <gtest/gtest.h>

namespace pomex::trackers {
namespace {

// Writes a slot as order, section, "+" if rendered or "-" if not, and file name, followed by a
// space, as in "0:wrapped+:a.png ". A URL without a slash is printed whole, since npos + 1 is 0.
std::string layout(const std::vector<api::ScreenshotSlot>& slots) {
  std::string out;
  for (const auto& s : slots) {
    out += std::to_string(s.SlotOrder) + ":" + s.SectionKind + (s.RenderInScreenshots ? "+" : "-") + ":" +
           s.OriginalURL.substr(s.OriginalURL.rfind('/') + 1) + " ";
  }
  return out;
}

// The cases pin the rules that interact: a lone poster against two images from its host, repeats
// within and across sections, and a wrapped block inside a comparison, which must not yield its
// image twice.
TEST(SlotsBuildingTest, DescriptionLayouts) {
  const std::pair<const char*, const char*> cases[] = {
      {"[center][img]https://i.example/a.png[/img] [img]https://i.example/b.png[/img][/center]",
       "0:wrapped+:a.png 1:wrapped+:b.png "},
      {"[center][img]https://image.tmdb.org/t/p/w500/p.jpg[/img][/center]", "0:wrapped-:p.jpg "},
      {"[center][img]https://image.tmdb.org/1.jpg[/img][img]https://image.tmdb.org/2.jpg[/img][/center]",
       "0:wrapped+:1.jpg 1:wrapped+:2.jpg "},
      {"text [img]https://i.example/a.png[/img]", "0:inline-:a.png "},
      {"[center][url=https://i.example/page][img]https://i.example/a.png[/img][/url][/center]", "0:wrapped+:a.png "},
      {"[comparison=A,B]https://i.example/a.png[/comparison][comparison=C,D]https://i.example/a.png[/comparison]",
       "0:comparison+:a.png 1:comparison+:a.png "},
      {"[center][img]https://i.example/a.png[/img][/center][center][img]https://i.example/a.png[/img][/center]",
       "0:wrapped+:a.png "},
      {"[center][img]https://i.example/a.png[/img][/center] [img]https://i.example/a.png[/img]",
       "0:wrapped+:a.png 1:inline-:a.png "},
      {"[comparison=A,B][center]https://i.example/a.png[/center][/comparison]", "0:comparison+:a.png "},
      {"[align=right][img]https://i.example/r.png[/img][/align]", "0:wrapped+:r.png "},
      {"   ", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(layout(parseDescriptionImageSlots("/rel", in)), want) << in;
  // The layout string leaves out source and key, so one slot is checked field by field.
  auto slots = parseDescriptionImageSlots("/rel", "[center][img]https://ptpimg.me/a.png[/img][/center]");
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].SourceKind, "description");
  EXPECT_TRUE(slots[0].FromDescription);
  EXPECT_EQ(slots[0].OriginalKey, "https://ptpimg.me/a.png");
  EXPECT_EQ(slots[0].SourcePath, "/rel");
}

TEST(SlotsBuildingTest, Selections) {
  auto slots = parseDescriptionImageSlots(
      "/rel", "[center][img]https://i.example/1.png[/img][img]https://i.example/2.png[/img][img]https://i.example/3.png[/img][/center]");
  std::vector<api::ScreenshotFinalSelection> sel(2);
  // The padding checks that the path is trimmed before it is stored; otherwise the append step
  // would compare different strings.
  sel[0].ImagePath = " /s/1.png ";
  sel[1].ImagePath = "/s/2.png";
  sel[0].SourcePath = sel[1].SourcePath = "/rel";
  attachSelectionPathsToSlots(slots, sel);
  // Two selections for three slots leave the third without a path, so it loses its render flag but
  // stays in the list.
  limitRenderableSlotsToSelections(slots, sel);
  appendSelectionOnlySlots(slots, sel);
  ASSERT_EQ(slots.size(), 3u) << "no selection-only slot";
  EXPECT_EQ(slots[0].ImagePath, "/s/1.png");
  EXPECT_EQ(slots[1].ImagePath, "/s/2.png");
  EXPECT_FALSE(slots[2].RenderInScreenshots);

  // The third path is on no slot, so appending adds a fourth slot; it does not fill the pathless
  // third one.
  sel.push_back({});
  sel[2].ImagePath = "/s/3.png";
  appendSelectionOnlySlots(slots, sel);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[3].SourceKind, "final_selection");
  EXPECT_EQ(slots[3].OriginalKey, "/s/3.png");

  auto built = buildSelectionSlots("/rel", sel);
  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(built[2].SlotOrder, 2);
  // The blank entry must give no slot, and the padded one a trimmed URL.
  auto urls = buildTrackerURLSlots("/rel", {" https://ptpimg.me/x.png ", ""});
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].SourceKind, "tracker_metadata");
  EXPECT_EQ(urls[0].OriginalURL, "https://ptpimg.me/x.png");
  EXPECT_FALSE(urls[0].OriginalHost.empty());
}

}  // namespace
}  // namespace pomex::trackers
