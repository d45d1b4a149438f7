#include "cookies/cookie_files.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "testing/temp_dir.h"

namespace pomex::cookies {
namespace {

TEST(LoadNetscapeCookiesTest, ReadsLinesAndFilters) {
  testing::TempDir dir;
  const std::string long_value(100, 'v');
  auto path = dir.WriteFile("c.txt",
                            "# Netscape HTTP Cookie File\n"
                            "\n"
                            ".Example.com\tTRUE\t/\tTRUE\t0\tsid\tabc\r\n"
                            "#HttpOnly_sub.example.com\tFALSE\t\tfalse\t0\tuid\tv1\tv2\n"
                            "other.org\tFALSE\t/x\ttrue\t0\tk\tval\n"
                            "notexample.com\tFALSE\t/\tFALSE\t0\tn\tv\n"
                            "short\tline\n"
                            "\tFALSE\t/\tFALSE\t0\tnodomain\tv\n"
                            "example.com\tFALSE\t/\tFALSE\t0\t \tblankname\n"
                            "example.com\tFALSE\t/\tFALSE\t0\tblankvalue\t \n");
  auto all = LoadNetscapeCookies(path, "");
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].domain, ".example.com");
  EXPECT_EQ((*all)[0].name, "sid");
  EXPECT_EQ((*all)[0].value, "abc");
  EXPECT_TRUE((*all)[0].secure);
  EXPECT_EQ((*all)[1].value, "v1\tv2");
  EXPECT_EQ((*all)[1].path, "/");
  EXPECT_FALSE((*all)[1].secure);
  EXPECT_TRUE((*all)[2].secure);

  auto filtered = LoadNetscapeCookies(path, " .EXAMPLE.com ");
  ASSERT_TRUE(filtered);
  ASSERT_EQ(filtered->size(), 2u);
  EXPECT_EQ((*filtered)[1].domain, ".sub.example.com");
}

// A site's filter keeps the cookies a browser would send it and no other site's: its own name,
// names below it and names above it, but never a bare top-level name, nor a name above an address.
TEST(LoadNetscapeCookiesTest, AFilterKeepsTheSitesOwnCookies) {
  testing::TempDir dir;
  auto path = dir.WriteFile("c.txt",
                            ".site.example\tTRUE\t/\tFALSE\t0\tparent\t1\n"
                            "www.site.example\tFALSE\t/\tFALSE\t0\town\t2\n"
                            "cdn.www.site.example\tFALSE\t/\tFALSE\t0\tbelow\t3\n"
                            "other.site.example\tFALSE\t/\tFALSE\t0\tsibling\t4\n"
                            ".example\tTRUE\t/\tFALSE\t0\ttld\t5\n"
                            "notsite.example\tFALSE\t/\tFALSE\t0\tlookalike\t6\n"
                            "127.0.0.1\tFALSE\t/\tFALSE\t0\taddress\t7\n"
                            "0.0.1\tFALSE\t/\tFALSE\t0\tabove_address\t8\n");
  struct Case {
    std::string_view site;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"www.site.example", {"parent", "own", "below"}},
      {"site.example", {"parent", "own", "below", "sibling"}},
      {"127.0.0.1", {"address"}},
  };
  for (const Case& c : cases) {
    auto got = LoadNetscapeCookies(path, c.site);
    ASSERT_TRUE(got) << c.site << ": " << got.error().Message();
    std::vector<std::string> names;
    for (const web::Cookie& k : *got) names.push_back(k.name);
    EXPECT_EQ(names, c.names) << c.site;
  }
  // Nothing of the site's own is no cookie at all, as for an empty file.
  EXPECT_EQ(LoadNetscapeCookies(path, "tracker.test").error().Message(), "no valid cookies found");
}

// Files saved on Windows, or converted twice, end their lines with carriage returns and may
// pad the secure flag.
TEST(LoadNetscapeCookiesTest, CarriageReturnsAndPaddedSecureFlag) {
  struct LineCase {
    std::string_view name;
    std::string_view line;
    std::string_view value;
    bool secure;
  };
  const LineCase cases[] = {
      {"one carriage return", "example.com\tFALSE\t/\tTRUE\t0\tsid\tabc\r\n", "abc", true},
      {"two carriage returns", "example.com\tFALSE\t/\tTRUE\t0\tsid\tabc\r\r\n", "abc", true},
      {"a third stays in the value", "example.com\tFALSE\t/\tTRUE\t0\tsid\tabc\r\r\r\n", "abc\r", true},
      {"padded secure flag", "example.com\tFALSE\t/\t TRUE \t0\tsid\tabc\n", "abc", true},
      {"secure flag with a carriage return", "example.com\tFALSE\t/\ttrue\r\t0\tsid\tabc\n", "abc", true},
      {"padded false flag", "example.com\tFALSE\t/\t FALSE \t0\tsid\tabc\n", "abc", false},
  };
  testing::TempDir dir;
  for (const LineCase& c : cases) {
    auto got = LoadNetscapeCookies(dir.WriteFile("c.txt", std::string(c.line)), "example.com");
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    ASSERT_EQ(got->size(), 1u) << c.name;
    EXPECT_EQ((*got)[0].value, c.value) << c.name;
    EXPECT_EQ((*got)[0].secure, c.secure) << c.name;
  }
}

TEST(LoadNetscapeCookiesTest, Errors) {
  testing::TempDir dir;
  auto missing = LoadNetscapeCookies(dir.Join("none.txt"), "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), files::ErrNotExist));
  EXPECT_TRUE(missing.error().Message().starts_with("open Netscape cookie file: "));

  auto comments = LoadNetscapeCookies(dir.WriteFile("c.txt", "# only\n#comments\n"), "");
  ASSERT_FALSE(comments);
  EXPECT_EQ(comments.error().Message(), "no valid cookies found");

  auto too_long = LoadNetscapeCookies(dir.WriteFile("l.txt", std::string(kMaxNetscapeLineBytes, 'x')), "");
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().Message().starts_with("scan Netscape cookie file: "));
}

TEST(LoadJSONCookieMapTest, TextsAndValueObjects) {
  testing::TempDir dir;
  auto path = dir.WriteFile(
      "c.json", R"({" a ":" 1 ","b":{"value":42},"c":{"value":" "},"d":5,"e":{"x":1}," ":"z","f":{"value":true}})");
  auto m = LoadJSONCookieMap(path);
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(*m, (std::map<std::string, std::string>{{"a", "1"}, {"b", "42"}, {"f", "true"}}));
}

TEST(LoadJSONCookieMapTest, Errors) {
  testing::TempDir dir;
  auto missing = LoadJSONCookieMap(dir.Join("none.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), files::ErrNotExist));
  EXPECT_TRUE(missing.error().Message().starts_with("read JSON cookie file: "));

  auto empty = LoadJSONCookieMap(dir.WriteFile("e.json", R"({"a":""})"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "cookie file has no entries");

  auto bad = LoadJSONCookieMap(dir.WriteFile("b.json", "{nope"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("read JSON cookie file: unmarshal: ")) << bad.error().Message();

  auto array = LoadJSONCookieMap(dir.WriteFile("a.json", "[1]"));
  ASSERT_FALSE(array);
  EXPECT_EQ(
      array.error().Message(),
      "read JSON cookie file: unmarshal: json: cannot unmarshal array into Go value of type map[string]interface {}");
}

}  // namespace
}  // namespace pomex::cookies

#include "cookies/cookie_paths.h"

namespace pomex::cookies {
namespace {

TEST(CookiePathCandidatesTest, PathsInsideCookiesFolder) {
  testing::TempDir dir;
  const std::string db = dir.Join("db.sqlite").string();
  auto paths = CookiePathCandidates(db, " PTP ", {".txt", ".json"});
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], dir.Join("cookies/PTP.txt").string());
  EXPECT_EQ(paths[1], dir.Join("cookies/PTP.json").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir.Join("cookies")));
  EXPECT_TRUE(CookiePathCandidates(" ", "PTP", {".txt"}).empty());
  EXPECT_TRUE(CookiePathCandidates(db, " ", {".txt"}).empty());
  for (const char* id : {"../x", "a/b", "..", "."}) {
    EXPECT_TRUE(CookiePathCandidates(db, id, {""}).empty()) << id;
  }
}

}  // namespace
}  // namespace pomex::cookies
