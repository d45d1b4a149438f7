#include "services/bbcode/finalize.h"

#include <gtest/gtest.h>

namespace pomex::services::bbcode {
namespace {

struct finalizeCase {
  const char* tracker;
  const char* input;
  const char* want;
};

const char* kComparison2x5 =
    "[comparison=Source, Encode]https://i.example/1.png https://i.example/2.png\n"
    "https://i.example/3.png,https://i.example/4.png https://i.example/5.png[/comparison]";

const finalizeCase kFinalizeCases[] = {
    // Every tracker: blank input, entity decoding.
    {"ANT", " \r\n\r\n ", ""},
    {"FF", "&amp; &lt;b&gt;\r\nx", "& <b>\nx"},
    {" blu ", "[right]x[/right]\n\n\n\ny", "[right]x[/right]\n\n\n\ny"},
    {"is", "a\n\n\n\nb[sup]c[/sup]", "a\n\nb[sup]c[/sup]"},
    {"ANT", "[center]x[/center][img=300]u[/img][sup]1[/sup][sub]2[/sub][list]l[/list]",
     "[align=center]x[/align][img]u[/img]12l"},
    {"BJS", "[spoiler=T]a[/spoiler][spoiler]b[/spoiler][img width=3]u[/img][right]r[/right]",
     "[hide=T]a[/hide][hide]b[/hide][img]u[/img][align=right]r[/align]"},
    {"BT", "[img=500]u[/img][list]x[/list]", "[img]u[/img]x"},
    {"DC", "[spoiler=Named]x[/spoiler][sup]1[/sup]", "[spoiler]x[/spoiler]1"},
    {"DC", kComparison2x5,
     "[center]Source | Encode\n"
     "[url=https://i.example/1.png][img=350]https://i.example/1.png[/img][/url]"
     "[url=https://i.example/2.png][img=350]https://i.example/2.png[/img][/url]\n"
     "[url=https://i.example/3.png][img=350]https://i.example/3.png[/img][/url]"
     "[url=https://i.example/4.png][img=350]https://i.example/4.png[/img][/url][/center]"},
    {"FF", "[user]u[/user][h1]T[/h1]\u2022 \u201cq\u201d[hide]h[/hide][spoiler=x]s[/spoiler]",
     "u[u][b]T[/b][/u]- \"q\"hs"},
    {"FF", "[url=https://w.example/p][img]https://i.example/a.png[/img][/url] [img]https://i.example/b.png[/img]",
     "<a href=\"https://w.example/p\" target=\"_blank\"><img src=\"https://i.example/a.png\" width=\"220\"></a> "
     "[img]https://i.example/b.png[/img]"},
    {"FF", "[url=https://w.example/p][img=300]https://i.example/a.png[/img][/url][img=100]https://i.example/c.png[/img]",
     "<a href=\"https://w.example/p\" target=\"_blank\"><img src=\"https://i.example/a.png\" width=\"300\"></a>"
     "<img src=\"https://i.example/c.png\" width=\"100\">"},
    {"FL", "[spoiler]s[/spoiler][code]c[/code][img=1]u[/img]", "s[quote]c[/quote][img]u[/img]"},
    {"GPW", "[left]x[/left][sub]y[/sub]", "[align=left]x[/align]y"},
    {"HDS", "[right]r[/right][hide]h[/hide][hide=T]t[/hide][color=red]c[/color][spoiler]s[/spoiler]",
     "rh[hide=T]tcs"},
    {"HDT", "[right]r[/right][spoiler]s[/spoiler][hide]h[/hide][list]l[/list]", "[right]r[/right][hide]s[/hide][hide]h[/hide]l"},
    {"PTS", "[align=right]a[/align=right][/align][sup]s[/sup]"
            "[center][spoiler=Scene NFO:][code]nfo[/code][/spoiler][/center]end",
     "asend"},
    {"SPD", "[note]n[/note][code]c[/code][*]item[spoiler=T]s[/spoiler][img=3]u[/img]", "Note: nc\u2022 items[img]u[/img]"},
    {"THR", "[spoiler=T]a[/spoiler][spoiler]b[/spoiler][code]c[/code][hide=Scene NFO:][pre]nfo[/pre][/hide]",
     "[hide=T]a[/hide][hide]b[/hide][pre]c[/pre][hide=Scene NFO:][pre][align=left]nfo[/align][/pre][/hide]"},
    {"TL", "[center]x[/center][list][*]a[*] b[/list][c]k[/c][hr][img=\"300\"]u[/img]",
     "<center>x</center>\n\u2022 a\n\u2022 bk---[img]u[/img]"},
    {"TVC", "[pre]p[/pre][hide=T]h[/hide]", "[code]p[/code][spoiler=T]h[/spoiler]"},
};

TEST(FinalizeTest, PerTracker) {
  for (const auto& c : kFinalizeCases) {
    EXPECT_EQ(FinalizeTrackerDescription(c.tracker, c.input), c.want) << c.tracker << ": " << c.input;
  }
}

TEST(FinalizeTest, ComparisonWidths) {
  struct widthCase {
    const char* sources;
    int budget;
    const char* width;
  };
  const widthCase cases[] = {{"A,B,C,D", 1000, "[img=250]"}, {"A, B", 900, "[img=350]"}, {"A,B,C", 900, "[img=300]"}};
  for (const auto& c : cases) {
    std::string in = std::string("[comparison=") + c.sources +
                     "]https://i.example/1.png https://i.example/2.png https://i.example/3.png "
                     "https://i.example/4.png[/comparison]";
    EXPECT_NE(convertComparisonToCentered(in, c.budget).find(c.width), std::string::npos) << c.sources;
  }
  EXPECT_EQ(convertComparisonToCentered("[comparison=A,B]https://i.example/1.webp https://i.example/2.jpeg[/comparison]", 1000),
            "[center]A | B\n[/center]");
  EXPECT_EQ(convertComparisonToCollapse("[comparison=A, B]https://i.example/1.png https://i.example/2.png[/comparison]", 1000),
            "[spoiler=A vs B][center]A | B[/center]\n"
            "[url=https://i.example/1.png][img=350]https://i.example/1.png[/img][/url]"
            "[url=https://i.example/2.png][img=350]https://i.example/2.png[/img][/url][/spoiler]");
}

TEST(FinalizeTest, CollapseToComparison) {
  std::string six = "[hide=Source vs Encode]";
  std::string five = six;
  for (int i = 1; i <= 6; ++i) {
    std::string tag = "[img]https://i.example/" + std::to_string(i) + ".png[/img]";
    six += tag;
    if (i <= 5) five += tag;
  }
  six += "[/hide]";
  five += "[/hide]";
  EXPECT_EQ(convertCollapseToComparison("x" + six, "hide", {six}),
            "x[comparison=Source, Encode]https://i.example/1.png\nhttps://i.example/2.png\nhttps://i.example/3.png\n"
            "https://i.example/4.png\nhttps://i.example/5.png\nhttps://i.example/6.png[/comparison]");
  EXPECT_EQ(convertCollapseToComparison(five, "hide", {five}), five);
  EXPECT_EQ(convertCollapseToComparison(six, "spoiler", {six}), six) << "no spoiler tag in the block";
  EXPECT_EQ(convertCollapseToComparison(six, "other", {six}), six);
}

TEST(FinalizeTest, ThumbnailLinks) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://thumbs2.imgbox.com/ab/cd/x_t.jpg", "https://images2.imgbox.com/ab/cd/x_o.jpg"},
      {"https://imgbox.com/x_t.png", "https://imgbox.com/x_t.png"},
      {"https://t12.pixhost.to/thumbs/1/a.png", "https://img12.pixhost.to/images/1/a.png"},
      {"https://pixhost.to/thumbs/1/a.png", "https://pixhost.to/images/1/a.png"},
      {"https://t3.pixhost.org:8443/thumbs/a.png", "https://img3.pixhost.org:8443/images/a.png"},
      {"https://t12.pixhost.to/show/1/a.png", "https://t12.pixhost.to/show/1/a.png"},
      {"https://t12.notpixhost.to/thumbs/a.png", "https://t12.notpixhost.to/thumbs/a.png"},
      {"  ", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeImageRawURL(in), want) << in;
}

TEST(FinalizeTest, OnlyBBCode) {
  EXPECT_TRUE(isOnlyBBCode("[center] [/center]\n"));
  EXPECT_FALSE(isOnlyBBCode("[center]x[/center]"));
}

}  // namespace
}  // namespace pomex::services::bbcode
