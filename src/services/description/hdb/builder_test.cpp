/*
 * Checks the rewriting of base text through a table of inputs and exact outputs, then whole
 * descriptions built from one metadata object that gains fields as the test goes on. Comparing
 * whole strings pins the order of the parts and the blank lines between them as well as their
 * content. No disc folder is needed, because the disc report comes from the VOB text in the
 * metadata.
 */
#include "services/description/hdb/builder.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace pomex::services::description::hdb {
namespace {

// RawURL stays unset, so an empty first argument makes an image with no address at all.
api::ScreenshotImage shot(std::string img, std::string web = "") {
  api::ScreenshotImage s;
  s.ImgURL = std::move(img);
  s.WebURL = std::move(web);
  return s;
}

TEST(HDBDescriptionTest, BaseTextRewrites) {
  struct Case {
    std::string in;
    bool removeImages;
    std::string out;
  };
  // Rows to note: the upper-case [USER] survives since literal replacements respect case; five
  // images under two labels make two rows and lose the fifth; and a comparison without image
  // addresses comes back untouched.
  const Case cases[] = {
      {"[spoiler=Notes]x[/spoiler]", false, "[hide=Notes]x[/hide]"},
      {"[code]a[/code] [h2]T[/h2] [*]i", false, "[font=monospace]a[/font] [u][b]T[/b][/u] * i"},
      {"[size=4]big[/size] [img=300]https://i/a.png[/img]", false, "big [img]https://i/a.png[/img]"},
      {"[center][url=https://h/1][img]https://i/1.png[/img][/url][/center]\nkeep", true, "keep"},
      {"[USER]x[/user] [align=right]r[/align] [sup]s[/sup]", false, "[USER]x r s"},
      {"body\n[right][url=https://github.com/pomex-app/pomex]Uploaded by pomex[/url][/right]", false, "body"},
      {"a\n\n\n\nb", false, "a\n\nb"},
      {"[comparison=Source, Encode]https://i/1.png https://i/2.png https://i/3.png https://i/4.png "
       "https://i/5.png[/comparison]",
       false,
       "[center]Source | Encode\n[url=https://i/1.png][img]https://i/1.png[/img][/url][url=https://i/2.png][img]"
       "https://i/2.png[/img][/url]\n[url=https://i/3.png][img]https://i/3.png[/img][/url][url=https://i/4.png][img]"
       "https://i/4.png[/img][/url][/center]"},
      {"[comparison=A,B]no images here[/comparison]", false, "[comparison=A,B]no images here[/comparison]"},
  };
  for (const Case& c : cases) EXPECT_EQ(transformBaseDescription(c.in, c.removeImages), c.out) << c.in;
}

TEST(HDBDescriptionTest, PartsAndScreenshotLimits) {
  config::Config cfg;
  cfg.Description.DiscMenuHeader = " [b]Menus[/b] ";
  cfg.Description.CustomSignature = "sig";
  api::PreparedMetadata meta;
  meta.Type = "webdl";
  meta.Service = " Netflix ";
  // A base of spaces counts as blank, which is what lets the source line appear.
  auto bare = BuildDescription(Context::Background(), "  ", {}, meta, cfg, {});
  ASSERT_TRUE(bare);
  // The menu header is configured but absent, as there are no menu images.
  EXPECT_EQ(*bare, "[center][quote]This release is sourced from Netflix[/quote][/center]\n\nsig");
  meta.DVDVOBDarodIrarText = " VOB report ";
  std::vector<api::ScreenshotImage> six;
  for (int i = 1; i <= 6; ++i) six.push_back(shot("https://i/" + std::to_string(i) + ".png"));
  meta.Options.Screens = 4;
  auto full = BuildDescription(Context::Background(), "Notes [img]https://i/x.png[/img]", {shot("https://m/1", "https://w/1")},
                               meta, cfg, six);
  ASSERT_TRUE(full);
  // The same service now adds no source line because the base has text. The image in the notes is
  // removed, and six screenshots are cut to four, while the VOB text is used with no disc type
  // set.
  EXPECT_EQ(*full,
            "[quote=VOB DarodIrar]VOB report[/quote]\n\nNotes\n\n[b]Menus[/b]\n\n"
            "[center][url=https://w/1][img]https://m/1[/img][/url][/center]\n\n"
            "[center][img]https://i/1.png[/img][img]https://i/2.png[/img][img]https://i/3.png[/img]"
            "[img]https://i/4.png[/img][/center]\n\nsig");
  // Zero means no limit, so it must match a limit equal to the list length.
  EXPECT_EQ(buildScreenshotSection(six, 0).size(), buildScreenshotSection(six, 6).size());
  // Only an empty list gives an empty string; an entry without an address still leaves the centre
  // tags.
  EXPECT_EQ(buildScreenshotSection({shot("")}, 0), "[center][/center]");
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_FALSE(BuildDescription(cancelled, "x", {}, meta, cfg, {}));
}

}  // namespace
}  // namespace pomex::services::description::hdb
