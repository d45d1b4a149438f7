#include "services/bbcode/clean.h"

#include <gtest/gtest.h>

#include "services/bbcode/site_links.h"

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
    SiteLinkRewrites().RegisterSignature("ONE", {.icons = {"one.example/icon.png", "img.one.example/i.png"}});
    SiteLinkRewrites().RegisterSignature("TWO", {.block = R"(\[center\]Two\s+thanks\s+you\[/center\])"});
  }
};
[[maybe_unused]] ::testing::Environment* const kSiteLinks =
    ::testing::AddGlobalTestEnvironment(new siteLinksEnvironment);

// The other tools' signatures go, with the icons and own blocks the sites registered; an icon no
// site registered keeps the line, and a centred block of the user's own stays.
TEST(ForeignSignaturesTest, ToolsAndSites) {
  const std::string unit3d = "Uploaded Using [url=https://github.com/HDInnovations/UNIT3D]UNIT3D[/url] Auto Uploader";
  struct Case {
    const char* name;
    std::string signature;
    bool removed;
  };
  const Case cases[] = {
      {"plain", "[center][b]" + unit3d + "[/b][/center]", true},
      {"registered icons",
       "[right][img=16]https://one.example/icon.png[/img] " + unit3d +
           " [img]http://IMG.one.example/i.png[/img][/right]",
       true},
      {"an icon of no site", "[center][img]https://three.example/icon.png[/img]" + unit3d + "[/center]", false},
      {"an icon's address in part", "[center][img]https://one.example/icon.png.evil[/img]" + unit3d + "[/center]",
       false},
      {"a site's block", "[CENTER]Two  thanks you[/center]", true},
      {"a tool's logo",
       "[center][url=https://github.com/someone/relay-kit][img=200]https://i.example/l.png[/img][/url][/center]", true},
      {"a logo on another code host",
       "[CENTER]\n[url=http://www.codeberg.org/ab/Parcel-Post/releases]\n[img=350]https://img.example/logo.webp[/img]\n"
       "[/url]\n[/center]",
       true},
      {"a tool's powered-by line",
       "[center][url=https://gitlab.com/x/parcel]Powered by  Parcel Post 2.0[/url][/center]", true},
      {"a linked screenshot",
       "[center][url=https://imgs.example/abc][img=300]https://imgs.example/abc.png[/img][/url][/center]", false},
      {"a logo without a width",
       "[center][url=https://github.com/a/b][img]https://i.example/l.png[/img][/url][/center]", false},
      {"a repository with the user's words",
       "[center][url=https://github.com/me/encode-scripts]My scripts[/url][/center]", false},
      {"a logo with the user's notes",
       "[center][url=https://github.com/a/b][img=100]https://i.example/l.png[/img][/url]\nNotes on this "
       "encode[/center]",
       false},
      {"powered by a profile, not a repository",
       "[center][url=https://github.com/someone]Powered by coffee[/url][/center]", false},
      {"search link", "[center][url=/torrents?perPage=25&name=Rel][/url][/center]", true},
      {"Tessaline", "[right][size=8]Created by Tessaline[/size][/right]", true},
      {"other text", "[center]Made with care[/center]", false},
  };
  for (const Case& c : cases) {
    std::string text = "Intro\n" + c.signature + "\nOutro";
    EXPECT_EQ(stripForeignSignatures(text), c.removed ? "Intro\n\nOutro" : text) << c.name;
  }
}

TEST(CleanPTPTest, SiteLinks) {
  auto r = CleanPTPDescription("[quote]q[/quote] [url=https://passthepopcorn.me/torrents.php?id=1]PTP page[/url] "
                               "see https://hdbits.org/x",
                               "DVD");
  // A normal link keeps its tag; only the base address is shortened.
  EXPECT_EQ(r.Description, "[code]q[/code] [url=PTP/torrents.php?id=1]PTP page[/url] see HDB/x") << r.Description;
}

}  // namespace
}  // namespace pomex::services::bbcode
