/*
 * Checks table loading, its error messages and the row lookup, partly on small CSV texts and
 * partly on the embedded table. The fixture registers the release-kind names first, because
 * loading resolves kinds through that shared map. Later tests take rows from the loaded table and
 * look texts up through Find, including repeated lookups that are answered from the per-thread
 * memo.
 */
#include "duvo/taginfo/taginfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/strings.h"

namespace pomex::duvo::taginfo {
namespace {

const char* const kHeader = "Type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\n";

class TaginfoTest : public ::testing::Test {
 protected:
  // Each name's position is its number, so "comic" is 4. The empty name is entered as 0, which
  // lets a row with a title leave its kind blank.
  static void SetUpTestSuite() {
    const char* names[] = {"", "app", "audiobook", "book", "comic", "education", "episode", "game",
                           "magazine", "movie", "music", "series"};
    for (int i = 0; i < 12; ++i) SetTypeName(names[i], i);
  }
};

TEST_F(TaginfoTest, LoadErrors) {
  struct Case {
    std::string csv;
    std::string want;
  };
  const Case cases[] = {
      {"", "empty csv"},
      {"Type,Tag,Title,Regexp,Other,ReleaseType\n",
       R"(must have 7 columns, got ["Type" "Tag" "Title" "Regexp" "Other" "ReleaseType"])"},
      {"type,Tag,Title,Regexp,Other,ReleaseType,TypeExclusive\n",
       "must have csv headers Type, Tag, Title, Regexp, Other, ReleaseType, TypeExclusive"},
      {std::string(kHeader) + "source,WEB,,,,,\nsource,HDTV,,,,,\nsource,WEB,,,,,\n",
       R"(line 3: type "source" with tag "WEB" previously defined on line 1)"},
      {std::string(kHeader) + "source,,,,,,\n", "line 1: must define tag"},
      {std::string(kHeader) + "source,WEB,Web,,,film,\n", R"(line 1: invalid type "film")"},
      {std::string(kHeader) + "source,WEB,,(,,,\n", R"(line 1: tag "WEB" has invalid regexp "(")"},
      {std::string(kHeader) + "source,WEB,,,,\n", "record on line 2: wrong number of fields"},
  };
  for (const auto& c : cases) {
    auto got = LoadBytes(c.csv);
    // Has to be an assertion that stops the test, because reading the error of a successful result
    // makes no sense.
    ASSERT_FALSE(got.has_value()) << c.csv;
    EXPECT_EQ(got.error().Message(), c.want) << c.csv;
  }
}

// A repeated tag is an error within one type only, so CBR may stand under both audio and
// container.
TEST_F(TaginfoTest, SameTagUnderTwoTypesAndEmptyTitleType) {
  auto got = LoadBytes(std::string(kHeader) + "audio,CBR,,,,,\ncontainer,CBR,,,,comic,\nsource,WEB,,,,film,\n");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->at("audio").size(), 1u);
  EXPECT_EQ(got->at("container")[0]->Type(), 4);
  EXPECT_EQ(got->at("source")[0]->Type(), 0);  // title empty: kind not checked
  EXPECT_EQ(got->at("source")[0]->Title(), "WEB");
  auto quoted = LoadBytes(std::string(kHeader) + "source,\"A,B\",,,,,\n");
  ASSERT_TRUE(quoted.has_value());
  EXPECT_EQ(quoted->at("source")[0]->Tag(), "A,B");
}

TEST_F(TaginfoTest, NewChecksFieldCount) {
  auto got = New({"a", "b"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "tag info must have 6 fields");
}

// The numbers pin the table as it stands, so adding or removing a row means updating its key's
// count and the total.
TEST_F(TaginfoTest, EmbeddedTableCounts) {
  const Infos infos = All();
  const std::pair<const char*, size_t> counts[] = {
      {"arch", 11},   {"audio", 38},    {"bitdepth", 3}, {"channels", 13},  {"codec", 19},
      {"collection", 104}, {"container", 17}, {"cut", 10}, {"edition", 21}, {"ext", 60},
      {"genre", 32},  {"hdr", 7},       {"language", 59}, {"other", 106},   {"platform", 59},
      {"region", 23}, {"resolution", 17}, {"size", 21},  {"source", 123},   {"group", 69}};
  // Catches a new key, which the loop below would not notice as it visits the listed keys alone.
  EXPECT_EQ(infos.size(), 20u);
  size_t total = 0;
  for (const auto& [key, n] : counts) {
    ASSERT_TRUE(infos.contains(key)) << key;
    EXPECT_EQ(infos.at(key).size(), n) << key;
    total += infos.at(key).size();
  }
  EXPECT_EQ(total, 812u);
  // The first and last rows pin the order, on which lookups depend.
  EXPECT_EQ(infos.at("source").front()->Tag(), "AHDTV");
  EXPECT_EQ(infos.at("source").back()->Tag(), "$1INCH.ViNYL");
  Infos extra;
  // A tag alone is enough for a row: the title falls back to the tag and the kind is not checked.
  extra["source"] = {*New({"EXTRA", "", "", "", "", ""})};
  EXPECT_EQ(All({extra}).at("source").back()->Tag(), "EXTRA");
}

TEST_F(TaginfoTest, CheckScriptAcceptsTheTable) {
  const char* src = std::getenv("POMEX_SOURCE_DIR");
  // CTest sets it; run by hand, the test needs it too rather than passing without checking.
  ASSERT_NE(src, nullptr) << "POMEX_SOURCE_DIR is not set: it must name the source tree, whose "
                             "tools/check-tag-table.py checks the table";
  const std::string cmd = std::string("python3 ") + src + "/tools/check-tag-table.py " + src +
                          "/src/duvo/taginfo/tags.csv > /dev/null";
  // The script's normal output is discarded; its exit status is the verdict.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

TEST_F(TaginfoTest, FindPicksTheFirstMatchingRow) {
  const Infos infos = All();
  struct Case {
    const char* key;
    const char* text;
    const char* want;  // nullptr: no row
  };
  // The expected text is the row's raw tag, so "1234p" yields the unfilled "$1p". "ddpa" must not
  // stop at DDP, because the whole text has to match, and "arm" finds nothing although "ARM" does,
  // because case counts for that row.
  const Case cases[] = {
      {"audio", "ddp", "DDP"},          {"audio", "DD+", "DDP"},         {"audio", "E-AC3", "DDP"},
      {"audio", "AC3", "DD"},           {"audio", "DTS-HD.MA", "DTS-HD.MA"}, {"audio", "ddpa", "DDPA"},
      {"resolution", "UHD", "2160p"},   {"resolution", "4k", "2160p"},   {"resolution", "3840x2160", "2160p"},
      {"resolution", "1080i", "1080p"}, {"resolution", "1234p", "$1p"},  {"size", "1.4GB", "$1$2"},
      {"size", "700 MiB", "$1$2"},      {"hdr", "DoVi", "DV"},           {"hdr", "Dolby Vision", "DV"},
      {"hdr", "HDR10Plus", "HDR10+"},   {"hdr", "hdr10+", "HDR10+"},     {"arch", "ARM", "ARM"},
      {"arch", "arm", nullptr},         {"codec", "x264.HQ", "x264.HQ"}, {"source", "nothing", nullptr},
  };
  for (const auto& c : cases) {
    // The finder is a temporary that is gone after this statement. The row stays valid because
    // infos shares ownership of it.
    const auto* row = Find(infos.at(c.key))(c.text);
    if (c.want == nullptr) {
      EXPECT_EQ(row, nullptr) << c.key << " " << c.text;
    } else {
      ASSERT_NE(row, nullptr) << c.key << " " << c.text;
      EXPECT_EQ(row->Tag(), c.want) << c.key << " " << c.text;
    }
  }
}

// Lookups are remembered per thread: tables that share a text, and tables made and dropped one
// after another, each keep their own answers.
TEST_F(TaginfoTest, LookupsOfDifferentTablesStayApart) {
  const FindFunc a = Find({*New({"AAA", "", "x|y", "", "", ""})});
  const FindFunc b = Find({*New({"BBB", "", "x", "", "", ""})});
  // The first round fills the memo and the later ones read from it. Both tables are asked for "x",
  // so an answer kept by text alone would give the wrong tag.
  for (int round = 0; round < 3; ++round) {
    ASSERT_NE(a("x"), nullptr);
    EXPECT_EQ(a("x")->Tag(), "AAA");
    ASSERT_NE(b("x"), nullptr);
    EXPECT_EQ(b("x")->Tag(), "BBB");
    EXPECT_EQ(b("y"), nullptr);
    EXPECT_NE(a("Y"), nullptr);
  }
  // Each finder is dropped before the next is made, so an address may be used again; a memo keyed
  // by address could return a row that no longer exists. Odd rounds expect no row, which would
  // expose an answer left from the round before.
  for (int k = 0; k < 50; ++k) {
    const std::string tag = "T" + std::to_string(k);
    const FindFunc f = Find({*New({tag, "", k % 2 == 0 ? "x" : "z", "", "", ""})});
    const Taginfo* row = f("x");
    if (k % 2 == 0) {
      ASSERT_NE(row, nullptr) << tag;
      EXPECT_EQ(row->Tag(), tag);
    } else {
      EXPECT_EQ(row, nullptr) << tag;
    }
  }
}

TEST_F(TaginfoTest, MatchIsWholeTextAndIgnoresCase) {
  const Infos infos = All();
  const Taginfo* x264 = Find(infos.at("codec"))("x264");
  ASSERT_NE(x264, nullptr);
  EXPECT_TRUE(x264->Match("X264"));
  EXPECT_TRUE(x264->Match("x.264"));
  EXPECT_TRUE(x264->Match("x_264"));
  // The pattern fits the beginning of this text, but a match has to cover all of it.
  EXPECT_FALSE(x264->Match("x264.HQ"));
  EXPECT_EQ(x264->RE(), "x[\\-\\._ ]?264");
  const Taginfo* aac = Find(infos.at("audio"))("AAC");
  ASSERT_NE(aac, nullptr);
  // This row has no pattern of its own, so its tag comes back quoted.
  EXPECT_EQ(aac->RE(), "\\QAAC\\E");
  EXPECT_FALSE(FindFunc());
  // An empty lookup may be called and finds nothing.
  EXPECT_EQ(FindFunc()("x"), nullptr);
}

}  // namespace
}  // namespace pomex::duvo::taginfo
