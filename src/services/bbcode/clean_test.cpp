#include "services/bbcode/clean.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "services/bbcode/site_links.h"

namespace pomex::services::bbcode {
namespace {

TEST(CleanBHDTest, ImagesAndText) {
  auto r = CleanBHDDescription(
      "[size=4]Hello[/size]\n"
      "[url=https://imgbox.com/p1][img=300]https://thumbs2.imgbox.com/a/b/X_t.png[/img][/url]\n"
      "https://THUMBS2.imgbox.com/a/b/X_t.png\n"
      "[img]ftp://x.example/a.png[/img]\n"
      "[center][code] Screenshots have been tonemapped for reference [/code][/center]\n"
      "[center] [/center]",
      false, false);
  ASSERT_EQ(r.Images.size(), 1u) << "the same image linked and bare, compared ignoring case";
  EXPECT_EQ(r.Images[0].RawURL, "https://images2.imgbox.com/a/b/X_o.png");
  EXPECT_EQ(r.Images[0].WebURL, "https://imgbox.com/p1");
  EXPECT_EQ(r.Description, "Hello\n\n[img]ftp://x.example/a.png[/img]") << "a non-http image tag stays";
  EXPECT_TRUE(r.Notes.empty());
  EXPECT_TRUE(r.Artifacts.empty());
}

TEST(CleanBHDTest, NFOAndCode) {
  std::string seen;
  auto r = CleanBHDDescription("a\r\n\r\n\r\n\r\nb <x>", true, true, [&](std::string_view nfo) -> Status {
    seen = std::string(nfo);
    return Unexpected(Errorf("disk full"));
  });
  EXPECT_EQ(seen, "a\n\n\n\nb <x>");
  ASSERT_EQ(r.Artifacts.size(), 1u);
  EXPECT_EQ(r.Artifacts[0].Name, "bhd.nfo");
  EXPECT_EQ(r.Artifacts[0].Content, "a\n\n\n\nb <x>");
  ASSERT_EQ(r.Notes.size(), 1u);
  EXPECT_EQ(r.Notes[0].Message, "disk full");
  EXPECT_EQ(r.Description, "[code]a\n\nb /x>[/code]");
  auto blank = CleanBHDDescription("\n\n[img]https://i.example/a.png[/img]\n\n", false, true);
  EXPECT_EQ(blank.Description, "");
  EXPECT_EQ(blank.Images.size(), 1u);
}

TEST(CleanHDBTest, Headers) {
  auto r = CleanHDBDescription(
      "[center][b]Source vs Encode[/b]\n[url=https://hdbits.org/details.php?id=1]x[/url][/center]\n"
      "Intro\n"
      "[center][b]Comparison[/b]\n[url=https://elsewhere.example/c]c[/url][/center]\n"
      "[url=https://hdbits.org/a][img]https://img.hdbits.org/a.png[/img][/url]\n"
      "[url=https://i.example/p][img]https://i.example/b.png[/img][/url]\n"
      "end");
  EXPECT_EQ(r.Description, "Intro\n\n\nend") << r.Description;
  ASSERT_EQ(r.Images.size(), 1u);
  EXPECT_EQ(r.Images[0].ImgURL, "https://i.example/b.png");
  EXPECT_EQ(r.Images[0].WebURL, "https://i.example/p");
}

TEST(CleanHDBTest, ComparisonLines) {
  auto r = CleanHDBDescription("Comparison one\nhttps://hdbits.org/x\nkeep\nComparison two\nplain\nmore\nlast\n");
  EXPECT_EQ(r.Description, "Comparison two\nplain\nmore\nlast") << r.Description;
  EXPECT_EQ(CleanHDBDescription("[center][/center]\n[b][/b]").Description, "");
}

}  // namespace
}  // namespace pomex::services::bbcode

namespace pomex::services::bbcode {
namespace {

std::string sixImages(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "[img]https://i.example/c" + std::to_string(i) + ".png[/img]";
  return s;
}

TEST(CleanPTPTest, ComparisonsAndLooseImages) {
  auto r = CleanPTPDescription(
      "Intro https://i.example/loose.png and https://i.example/both.png\n"
      "[comparison=A, B]https://i.example/k1.png https://i.example/k2.png[/comparison]\n"
      "Source Vs Encode:\nhttps://i.example/both.png https://i.example/gone.png",
      "");
  ASSERT_EQ(r.Images.size(), 1u);
  EXPECT_EQ(r.Images[0].ImgURL, "https://i.example/loose.png");
  EXPECT_EQ(r.Description.find("Source Vs Encode"), std::string::npos);
  EXPECT_NE(r.Description.find("[comparison=A, B]https://i.example/k1.png https://i.example/k2.png[/comparison]"),
            std::string::npos)
      << r.Description;
}

TEST(CleanPTPTest, HideBlocksBecomeComparisons) {
  auto six = CleanPTPDescription("x\n[hide=Source vs Encode]" + sixImages(6) + "[/hide]", "");
  EXPECT_NE(six.Description.find("[comparison=Source, Encode]https://i.example/c1.png\n"), std::string::npos)
      << six.Description;
  EXPECT_TRUE(six.Images.empty());
  auto five = CleanPTPDescription("x\n[hide=Source vs Encode]" + sixImages(5) + "[/hide]", "");
  EXPECT_NE(five.Description.find("[hide=Source vs Encode]https://i.example/c1.pnghttps://i.example/c2.png"),
            std::string::npos)
      << five.Description;
}

TEST(CleanPTPTest, DiscTypes) {
  std::string bd = "Keep me\n\nDisc Title: X\nmore\n\nDisc Size: 1 GB\n\nTotal Bitrate: 30 Mbps\n\n[darodirar]r[/darodirar]end";
  auto b = CleanPTPDescription(bd, "bdmv");
  EXPECT_EQ(b.Description.find("Disc Title"), std::string::npos) << b.Description;
  EXPECT_EQ(b.Description.find("Total Bitrate"), std::string::npos);
  EXPECT_NE(b.Description.find("Keep me"), std::string::npos);
  auto d = CleanPTPDescription(bd, "DVD");
  EXPECT_NE(d.Description.find("Disc Title: X"), std::string::npos);
  EXPECT_EQ(d.Description.find("[darodirar]"), std::string::npos);

  std::string dump =
      "Intro see https://site.example/1920x1080/page\n\n"
      "General\nUnique ID : 1\nFormat : Matroska\n\n"
      "Video\nID : 1\nFormat : AVC\n\n"
      "Audio\nID : 2\nFormat : DTS\n\n"
      "Text\nID : 3\n\n"
      "Menu\n00:00:00.000 : Chapter 1\n\nOutro";
  auto f = CleanPTPDescription(dump, "");
  EXPECT_EQ(f.Description, "Intro see https://site.example/1920x1080/page\nOutro") << f.Description;
  EXPECT_EQ(CleanPTPDescription("[center][/center]\n\n", "").Description, "");
}

// The sites' own links as the trackers' homes register them (the homes sit above this area).
class siteLinksEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    SiteLinkRewrites().Register("PTP", {"passthepopcorn.me", {"www"}, SiteLinkForm::TagOrBare, "PTP"}, 1);
    SiteLinkRewrites().Register("HDB", {"hdbits.org", {"www", "img", "t"}, SiteLinkForm::EmptyTag, "HDB"}, 2);
  }
};
[[maybe_unused]] ::testing::Environment* const kSiteLinks =
    ::testing::AddGlobalTestEnvironment(new siteLinksEnvironment);

TEST(CleanPTPTest, SiteLinks) {
  auto r = CleanPTPDescription("[quote]q[/quote] [url=https://passthepopcorn.me/torrents.php?id=1]PTP page[/url] "
                               "see https://hdbits.org/x",
                               "DVD");
  // A normal link keeps its tag; only the base address is shortened.
  EXPECT_EQ(r.Description, "[code]q[/code] [url=PTP/torrents.php?id=1]PTP page[/url] see HDB/x") << r.Description;
}

}  // namespace
}  // namespace pomex::services::bbcode
