/*
 * Runs the cleaner on short descriptions and checks the exact text left and the images returned.
 */
#include "trackers/impl/hdb/fetched_description.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::hdb {
namespace {

TEST(CleanHDBTest, Headers) {
  auto r = CleanFetchedDescription(
      "[center][b]Source vs Encode[/b]\n[url=https://hdbits.org/details.php?id=1]x[/url][/center]\n"
      "Intro\n"
      "[center][b]Comparison[/b]\n[url=https://elsewhere.example/c]c[/url][/center]\n"
      "[url=https://hdbits.org/a][img]https://img.hdbits.org/a.png[/img][/url]\n"
      "[url=https://i.example/p][img]https://i.example/b.png[/img][/url]\n"
      "end");
  // The block from the Comparison line reaches over the HDB image line, so both go together. The
  // three line breaks are those after Intro, after that block and after the recorded image.
  EXPECT_EQ(r.Description, "Intro\n\n\nend") << r.Description;
  ASSERT_EQ(r.Images.size(), 1u);
  EXPECT_EQ(r.Images[0].ImgURL, "https://i.example/b.png");
  EXPECT_EQ(r.Images[0].WebURL, "https://i.example/p");
}

TEST(CleanHDBTest, ComparisonLines) {
  // The first block names the site within its three lines and goes; the second does not and stays
  // whole.
  auto r = CleanFetchedDescription("Comparison one\nhttps://hdbits.org/x\nkeep\nComparison two\nplain\nmore\nlast\n");
  EXPECT_EQ(r.Description, "Comparison two\nplain\nmore\nlast") << r.Description;
  EXPECT_EQ(CleanFetchedDescription("[center][/center]\n[b][/b]").Description, "");
}

}  // namespace
}  // namespace pomex::trackers::impl::hdb
