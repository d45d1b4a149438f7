/*
 * Checks the ACM helpers against tables of small releases and hand-written expected strings. Each
 * case builds a fresh Meta, sets only the fields that matter and compares the result. Type ids and
 * names are also read through the general entry points, unit3DSiteResolvers and buildUnit3DName,
 * so the wiring of the site is covered along with the rules themselves. The comparison tests work
 * on plain text and need no metadata.
 */
#include "trackers/impl/unit3d/specials_acm.h"

#include <gtest/gtest.h>

#include <functional>

#include "trackers/impl/unit3d/ids_sites.h"
#include "trackers/impl/unit3d/meta_test.h"
#include "trackers/impl/unit3d/names.h"

namespace pomex::trackers::impl::unit3d {
namespace {

// The 64-bit type matters: products such as 60 * kGiB don't fit in 32 bits.
constexpr int64_t kGiB = int64_t{1} << 30;

// The sizes sit on either side of the tier limits. On a UHD disc 24 GiB falls in tier 25, 30 in
// tier 50, 60 in tier 66, and 120 exceeds them all and stays at 100. Size zero shows the unknown
// case, which has an id for UHD but not for a plain disc. The DVD rows pin the 5 GiB limit to the
// byte, and a name with DVD9 beats a size of one byte.
TEST(ACMTypeIDTest, Releases) {
  struct Row {
    const char* name;
    std::string discType, uhd, type, resolution, releaseName;
    int64_t size;
    std::string id;
  };
  const Row rows[] = {
      {"uhd bd 60", "BDMV", "UHD", "", "", "Film", 60 * kGiB, "2"},
      {"uhd bd 30", "BDMV", "UHD", "", "", "Film", 30 * kGiB, "3"},
      {"uhd bd 24", "BDMV", "UHD", "", "", "Film", 24 * kGiB, "5"},
      {"uhd bd 120", "BDMV", "UHD", "", "", "Film", 120 * kGiB, "1"},
      {"uhd bd zero", "bdmv", " uhd ", "", "", "Film", 0, "1"},
      {"bd 24", "BDMV", "", "", "", "Film", 24 * kGiB, "5"},
      {"bd 45", "BDMV", "", "", "", "Film", 45 * kGiB, "4"},
      {"bd 60", "BDMV", "", "", "", "Film", 60 * kGiB, "0"},
      {"bd zero", "BDMV", "", "", "", "Film", 0, "0"},
      {"dvd9 name", "DVD", "", "", "", "Film DVD9", 1, "16"},
      {"dvd 5 GiB", "DVD", "", "", "", "Film", 5 * kGiB, "14"},
      {"dvd 5 GiB + 1", "DVD", "", "", "", "Film", 5 * kGiB + 1, "16"},
      {"dvd unknown", "DVD", "", "", "", "Film", 0, "0"},
      {"uhd remux", "", "UHD", "REMUX", "2160p", "Film", 0, "12"},
      {"remux", "", "", "REMUX", "1080p", "Film", 0, "7"},
      {"hdtv 576i", "", "", "HDTV", "576i", "Film", 0, "13"},
      {"hdtv 1080i", "", "", "HDTV", "1080i", "Film", 0, "17"},
      {"hdtv 4320p", "", "", "HDTV", "4320p", "Film", 0, "13"},
      {"webdl", "", "", "WEBDL", "1080p", "Film", 0, "9"},
      {"encode", "", "", "ENCODE", "1080p", "Film", 0, "0"},
      {"hddvd", "HDDVD", "", "", "", "Film", 0, "0"},
  };
  for (const Row& r : rows) {
    Meta m;
    m.DiscType = r.discType;
    m.UHD = r.uhd;
    m.Type = r.type;
    m.Release.Resolution = r.resolution;
    m.ReleaseName = r.releaseName;
    m.SourceSize = r.size;
    EXPECT_EQ(resolveUnit3DACMTypeID(m), r.id) << r.name;
    // The same id must come out of the resolver registered for the site, which fails if the
    // registration points elsewhere.
    EXPECT_EQ(unit3DSiteResolvers("acm").typeID(m), r.id) << r.name;
  }
}

// "1080P" shows that case is ignored; 1440p, 4320p and an empty resolution all share the fallback
// id.
TEST(ACMResolutionIDTest, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"2160p", "1"}, {"1080p", "2"}, {"1080P", "2"}, {"1080i", "2"}, {"720p", "3"}, {"576i", "4"},
      {"480p", "5"},  {"1440p", "10"}, {"4320p", "10"}, {"", "10"},
  };
  for (const auto& [res, id] : rows) {
    Meta m;
    m.Release.Resolution = res;
    EXPECT_EQ(resolveUnit3DACMResolutionID(m), id) << res;
  }
}

TEST(ACMNameTest, Releases) {
  struct Row {
    const char* name;
    std::string release;
    std::function<void(Meta&)> edit;
    std::string want;
  };
  // Most rows set an English subtitle so that the marker stays out of the expected name; the dvd
  // row sets none and therefore ends in "[No subs]". The last four rows vary only the languages:
  // two foreign ones, one language under two aliases, an unknown one, and a code whose lookup
  // depends on lowering "pt-BR".
  const Row rows[] = {
      {"original title", "Ran 1985 1080p BluRay REMUX AVC DD+ 5.1-GRP",
       [](Meta& m) {
         m.Release.Title = "Ran";
         m.ExternalMetadata.TMDB.emplace();
         m.ExternalMetadata.TMDB->OriginalTitle = "\u4e71";
         m.SubtitleLanguages = {"English"};
       },
       "Ran / \u4e71 \u202A 1985 1080p Remux AVC DD+5.1-GRP"},
      {"same title other case", "Film 2000 1080p WEB-DL-GRP",
       [](Meta& m) { m.Release.Title = "Film"; m.Release.Alt = "FILM"; m.SubtitleLanguages = {"en"}; },
       "Film 2000 1080p WEB-DL-GRP"},
      {"aka original", "Film 2000 1080p WEB-DL-GRP",
       [](Meta& m) { m.Release.Title = "Film"; m.ExternalMetadata.IMDB.emplace(); m.ExternalMetadata.IMDB->AKA = "AKA Le Film";
                     // The forced variant maps to "Eng" as well, so French beside it brings no
                     // marker.
                     m.SubtitleLanguages = {"English (Forced)", "French"}; },
       "Film / Le Film \u202A 2000 1080p WEB-DL-GRP"},
      {"hevc and atmos", "Film 2000 2160p UHD BluRay REMUX H.265 TrueHD Atmos 7.1-GRP",
       [](Meta& m) { m.SubtitleLanguages = {"eng"}; }, "Film 2000 2160p Remux HEVC TrueHD 7.1-GRP"},
      {"aac", "Film 2000 1080p WEB-DL AAC 2.0 H.264-GRP", [](Meta& m) { m.Audio = " AAC  2.0 "; m.SubtitleLanguages = {"en"}; },
       "Film 2000 1080p WEB-DL AAC2.0 H.264-GRP"},
      {"dvd", "Film 1999 NTSC DVD9 MPEG-2 2.0-GRP",
       [](Meta& m) { m.DiscType = "DVD"; m.Source = "NTSC"; m.Release.Resolution = "480i"; m.Audio = "2.0"; m.Channels = "2.0"; },
       "Film 1999 480i DVD NTSC MPEG-2 MPEG 2.0-GRP [No subs]"},
      {"no eng subs", "Film-GRP", [](Meta& m) { m.SubtitleLanguages = {"French", "German"}; }, "Film-GRP [No Eng subs]"},
      {"single japanese", "Film-GRP", [](Meta& m) { m.SubtitleLanguages = {"Japanese", "jpn"}; }, "Film-GRP [Jpn subs only]"},
      {"klingon", "Film-GRP", [](Meta& m) { m.SubtitleLanguages = {"Klingon"}; }, "Film-GRP [No subs]"},
      {"brazilian", "Film-GRP", [](Meta& m) { m.SubtitleLanguages = {"pt-BR"}; }, "Film-GRP [Por-BR subs only]"},
  };
  for (const Row& r : rows) {
    Meta m;
    m.ReleaseName = r.release;
    r.edit(m);
    // Going through the general builder also proves that "ACM" is routed to buildACMName.
    EXPECT_EQ(buildUnit3DName("ACM", m, {}), r.want) << r.name;
  }
  // A default Meta has no base name, so the result stays empty instead of being a lone "[No
  // subs]".
  EXPECT_EQ(buildACMName(Meta{}), "");
}

TEST(ACMKeywordsTest, SingleWordsUpToTen) {
  Meta m;
  EXPECT_EQ(resolveACMKeywords(m), "");
  m.ExternalMetadata.TMDB.emplace();
  // "feudal japan" is dropped because of its inner blank, while the blanks around the other words
  // are only trimmed.
  m.ExternalMetadata.TMDB->Keywords = "samurai, feudal japan, war, betrayal";
  EXPECT_EQ(resolveACMKeywords(m), "samurai, war, betrayal");
  // Fifteen candidates, of which the first ten survive in their order.
  m.ExternalMetadata.TMDB->Keywords = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o";
  EXPECT_EQ(resolveACMKeywords(m), "a, b, c, d, e, f, g, h, i, j");
  // Blank pieces between commas don't count as keywords.
  m.ExternalMetadata.TMDB->Keywords = " , ,x";
  EXPECT_EQ(resolveACMKeywords(m), "x");
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d

namespace pomex::trackers::impl::unit3d {
namespace {

// Builds the markup expected for one thumbnail, with the link as both target and image.
std::string Cell(const std::string& link, int width) {
  return "[url=" + link + "][img=" + std::to_string(width) + "]" + link + "[/img][/url]";
}

TEST(ACMComparisonTest, GridsAndWidths) {
  std::string links;
  std::vector<std::string> urls;
  // Odd links are preceded by a comma and a blank, even ones by a line break and a blank, so both
  // kinds of separator are covered.
  for (int i = 1; i <= 7; ++i) {
    urls.push_back("https://img.example/" + std::to_string(i) + ".png");
    links += (i % 2 ? ", " : "\n ") + urls.back();
  }
  std::string text = "before [COMPARISON=Source, Encode, Other]" + links + "[/COMPARISON] after";
  // Three labels share a budget of 1000, hence a width of 333, and seven links fill rows of three,
  // three and one.
  std::string want = "before [spoiler=Source vs Encode vs Other][center]Source | Encode | Other[/center]\n" +
                     Cell(urls[0], 333) + Cell(urls[1], 333) + Cell(urls[2], 333) + "\n" + Cell(urls[3], 333) +
                     Cell(urls[4], 333) + Cell(urls[5], 333) + "\n" + Cell(urls[6], 333) + "[/spoiler] after";
  std::string lowerTag = "before [comparison=Source, Encode, Other]" + links + "[/comparison] after";
  EXPECT_EQ(convertACMComparisonToCollapse(lowerTag, 1000), want);
  // Blocks are found in any case, but only the lower-case opening tag is cut from the labels.
  EXPECT_EQ(convertACMComparisonToCollapse(text, 1000).rfind("before [spoiler=[COMPARISON=Source vs Encode", 0), 0u);

  // The piece starts with "[img]" and not with a scheme, so no link is found and the block must
  // come back unchanged.
  EXPECT_EQ(convertACMComparisonToCollapse("[comparison=A,B][img]https://x/1.png[/img][/comparison]", 1000),
            "[comparison=A,B][img]https://x/1.png[/img][/comparison]");
  // An upper-case scheme is accepted and kept as written, and the label loses its inner blank. Two
  // labels would allow 500 each, so the cap of 350 applies.
  EXPECT_EQ(convertACMComparisonToCollapse("[comparison=Blu ray, WEB]HTTP://a/1 http://a/2[/comparison]", 1000),
            "[spoiler=Bluray vs WEB][center]Bluray | WEB[/center]\n" + Cell("HTTP://a/1", 350) + Cell("http://a/2", 350) +
                "[/spoiler]");
  // One and two labels hit the cap; from three on the width is 1000 divided by the labels, such as
  // 250 for four.
  const std::pair<int, int> widths[] = {{1, 350}, {2, 350}, {3, 333}, {4, 250}, {5, 200}};
  for (auto [labels, width] : widths) {
    std::string head;
    // Builds the label list, for example "A,B,C" for three.
    for (int i = 0; i < labels; ++i) head += (i ? "," : "") + std::string(1, static_cast<char>('A' + i));
    std::string got = convertACMComparisonToCollapse("[comparison=" + head + "]https://a/1[/comparison]", 1000);
    EXPECT_NE(got.find("[img=" + std::to_string(width) + "]"), std::string::npos) << labels;
  }
  // An opening tag without an end is left as ordinary text.
  EXPECT_EQ(convertACMComparisonToCollapse("no blocks [comparison=A", 1000), "no blocks [comparison=A");
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
