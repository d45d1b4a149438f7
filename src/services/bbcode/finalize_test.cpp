/*
 * Runs the description conversions on short strings and compares the results with exact ones, so
 * that a changed space or line break fails as a lost tag does. Dialects are checked through
 * ExpectDialect, which calls FinalizeTrackerDescription; the single conversions are called
 * directly. The first test registers a dialect of its own, and the others need no registration.
 */
#include "services/bbcode/finalize.h"

#include <gtest/gtest.h>

#include <utility>

#include "services/bbcode/test_dialect.h"

namespace pomex::services::bbcode {
namespace {

TEST(FinalizeTest, RegisteredDialect) {
  // Registered under an untrimmed lower-case id, found by the normalised one.
  Dialects().Register(" zz ", {removeSup, [](std::string_view s) { return std::string(s) + "!"; }, removeExtraLines});
  // The blank text comes back empty although the chain appends "!", so the blank check comes
  // before the chain. In the second row the trailing line breaks are trimmed before "!" is added,
  // or it would stand apart from the x.
  const dialectCase registered[] = {
      {" \r\n\r\n ", ""},
      {"&amp; &lt;b&gt;[sup]1[/sup]\r\nx\n\n\n\n", "& <b>1\nx!"},
  };
  ExpectDialect("ZZ", registered);
  ExpectDialect(" zz", registered);
  // Without a dialect the text is only normalised and trimmed.
  const dialectCase plain[] = {{"[right]x[/right]\n\n\n\ny", "[right]x[/right]\n\n\n\ny"}, {" &amp;\r\n", "&"}};
  ExpectDialect(" blu ", plain);
}

TEST(FinalizeTest, PlainTagsAndTables) {
  const std::string in =
      "[user]u[/user][right]r[/right][/align=right][sup]s[/sup][hide]h[/hide]\u2022 \u201cq\u201d[h2]T[/h2]";
  // With the default options only [user] and the heading change. With all five on, the tags go and
  // their contents stay, so u, r, s and h close up to "ursh".
  const std::pair<plainTagOptions, const char*> cases[] = {
      {{}, "u[right]r[/right][/align=right][sup]s[/sup][hide]h[/hide]\u2022 \u201cq\u201d[u][b]T[/b][/u]"},
      {{.right = true, .closingAlignRight = true, .supSub = true, .hide = true, .typography = true},
       "ursh- \"q\"[u][b]T[/b][/u]"},
  };
  for (const auto& [options, want] : cases) EXPECT_EQ(RemovePlainTags(options)(in), want) << want;
  // At each position the first matching entry wins.
  EXPECT_EQ(ReplaceEach({{"[*] ", "- "}, {"[*]", "+ "}})("[*] a[*]b"), "- a+ b");
}

TEST(FinalizeTest, ComparisonWidths) {
  struct widthCase {
    const char* sources;
    int budget;
    const char* width;
  };
  // The width is the budget shared among the sources: 1000 over four gives 250 and 900 over three
  // gives 300. Two sources would get 450 from 900, but the result is held at 350.
  const widthCase cases[] = {{"A,B,C,D", 1000, "[img=250]"}, {"A, B", 900, "[img=350]"}, {"A,B,C", 900, "[img=300]"}};
  for (const auto& c : cases) {
    std::string in = std::string("[comparison=") + c.sources +
                     "]https://i.example/1.png https://i.example/2.png https://i.example/3.png "
                     "https://i.example/4.png[/comparison]";
    EXPECT_NE(convertComparisonToCentered(in, c.budget).find(c.width), std::string::npos) << c.sources;
  }
  // Neither the .webp nor the .jpeg address is taken as an image, so only the names are left
  // between the tags.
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
    // The sixth image makes the difference: the block with five is expected back unchanged.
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
  // For pixhost the digits of the host carry over (t12 to img12), and so does a port. A link stays
  // whole, host included, when its path has no /thumbs/ part or its host only ends in the same
  // letters, as notpixhost.to does.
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
