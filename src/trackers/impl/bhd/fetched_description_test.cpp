/*
 * Checks the cleaning of fetched descriptions through its public function. One test covers image
 * extraction and leftover markup with both switches off; the other covers the NFO copy, a failing
 * writer and the code block, including the case where no text is left.
 */
#include "trackers/impl/bhd/fetched_description.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format.h"

namespace pomex::trackers::impl::bhd {
namespace {

TEST(CleanBHDTest, ImagesAndText) {
  auto r = CleanFetchedDescription(
      "[size=4]Hello[/size]\n"
      "[url=https://imgbox.com/p1][img=300]https://thumbs2.imgbox.com/a/b/X_t.png[/img][/url]\n"
      "https://THUMBS2.imgbox.com/a/b/X_t.png\n"
      "[img]ftp://x.example/a.png[/img]\n"
      "[center][code] Screenshots have been tonemapped for reference [/code][/center]\n"
      "[center] [/center]",
      false, false);
  ASSERT_EQ(r.Images.size(), 1u) << "the same image linked and bare, compared ignoring case";
  // The thumbnail address is turned into the full-size one: the host changes from thumbs2 to
  // images2 and the "_t" suffix to "_o".
  EXPECT_EQ(r.Images[0].RawURL, "https://images2.imgbox.com/a/b/X_o.png");
  // The page link survives because the linked form is collected before the bare copy.
  EXPECT_EQ(r.Images[0].WebURL, "https://imgbox.com/p1");
  EXPECT_EQ(r.Description, "Hello\n\n[img]ftp://x.example/a.png[/img]") << "a non-http image tag stays";
  EXPECT_TRUE(r.Notes.empty());
  EXPECT_TRUE(r.Artifacts.empty());
}

TEST(CleanBHDTest, NFOAndCode) {
  std::string seen;
  auto r = CleanFetchedDescription("a\r\n\r\n\r\n\r\nb <x>", true, true, [&](std::string_view nfo) -> Status {
    seen = std::string(nfo);
    return Unexpected(Errorf("disk full"));
  });
  // The writer gets the text with line endings normalised but otherwise untouched: all four line
  // breaks and the "<" are still there, unlike in the description checked below.
  EXPECT_EQ(seen, "a\n\n\n\nb <x>");
  ASSERT_EQ(r.Artifacts.size(), 1u);
  EXPECT_EQ(r.Artifacts[0].Name, "bhd.nfo");
  EXPECT_EQ(r.Artifacts[0].Content, "a\n\n\n\nb <x>");
  ASSERT_EQ(r.Notes.size(), 1u);
  EXPECT_EQ(r.Notes[0].Message, "disk full");
  EXPECT_EQ(r.Description, "[code]a\n\nb /x>[/code]");
  // Taking the image out leaves only line breaks, so the description must be empty, without a code
  // block, while the image is still returned.
  auto blank = CleanFetchedDescription("\n\n[img]https://i.example/a.png[/img]\n\n", false, true);
  EXPECT_EQ(blank.Description, "");
  EXPECT_EQ(blank.Images.size(), 1u);
}

}  // namespace
}  // namespace pomex::trackers::impl::bhd
