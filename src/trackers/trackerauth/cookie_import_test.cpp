/*
 * Runs ParseCookieContent over tables of small exports, all for the host x.org, and compares the
 * kept cookies or the error text. Separate tests cover accepted forms, refusals, broken documents,
 * cookies of other sites and the size limit, and the last one checks FormatJSONNumber. Messages
 * are compared as text, so rewording an error in the parser means changing the tables here too.
 */
#include "trackers/trackerauth/cookie_import.h"

#include <gtest/gtest.h>

#include "trackers/trackerauth/service.h"

namespace pomex::trackerauth {
namespace {

// Builds the seven tab-separated fields of one line, of which the parser reads the domain, the
// name and the value. No line end is added, so each case can choose its own or leave the last line
// open.
std::string netscapeLine(const std::string& name, const std::string& value, const std::string& domain = ".x.org") {
  return domain + "\tTRUE\t/\tTRUE\t0\t" + name + "\t" + value;
}

// The blanks in the cases matter: the name " b " comes back as "b", while the value "2 " keeps its
// blank.
TEST(ParseCookieContent, Accepted) {
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    ParsedCookies want;
  };
  // In the object case only "a" and "b" survive: "c" is a bare number, "d" is null and the value
  // of "e" is null. Its file is called c.txt, so the opening brace alone has to select JSON.
  const Case cases[] = {
      {"netscape",
       "c.txt",
       "# comment\n" + netscapeLine("a", "1") + "\n" + netscapeLine(" b ", "2 "),
       {{"a", "1"}, {"b", "2 "}}},
      {"value with tabs", "", netscapeLine("a", "1\t2\t3"), {{"a", "1\t2\t3"}}},
      {"windows line ends",
       "",
       netscapeLine("a", "1") + "\r\n" + netscapeLine("b", "2") + "\r\n",
       {{"a", "1"}, {"b", "2"}}},
      {"http only is a cookie", "", "#HttpOnly_" + netscapeLine("s", "v"), {{"s", "v"}}},
      {"six fields skipped", "", ".x.org\tTRUE\t/\tTRUE\t0\tonly6\n" + netscapeLine("a", "1"), {{"a", "1"}}},
      {"json object",
       "c.txt",
       R"({"a":"1","b":{"value":"x","domain":"www.x.org"},"c":5,"d":null,"e":{"value":null}})",
       {{"a", "1"}, {"b", "x"}}},
      {"json list", "", R"([{"name":" a ","value":" 1 ","domain":".x.org"},{"name":"b","value":""}])", {{"a", " 1 "}}},
      {"list by leading bracket in a txt", "cookies.txt", "  [{\"name\":\"a\",\"value\":\"1\"}]  ", {{"a", "1"}}},
      {"json numbers and flags as text",
       "",
       R"({"n":{"value":1000000},"m":{"value":123},"f":{"value":0.5},"t":{"value":true}})",
       {{"f", "0.5"}, {"m", "123"}, {"n", "1e+06"}, {"t", "true"}}},
  };
  for (const Case& c : cases) {
    auto got = ParseCookieContent(c.file, c.content, "x.org");
    // An ASSERT, because the next line reads the result; a failure ends the test and the later
    // cases don't run.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ParseCookieContent, Refused) {
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    std::string want;  // prefix of the message
  };
  const Case cases[] = {
      {"blank", "", " \n\t", "tracker auth: cookie file content is required"},
      {"comments only", "", "# a\n#b\n", "tracker auth: cookie content has no entries"},
      {"blank after http-only prefix is a comment", "", "# HttpOnly_" + netscapeLine("a", "1"),
       "tracker auth: cookie content has no entries"},
      {"netscape duplicate on two names of the site", "", netscapeLine("a", "1", ".x.org") + "\n" + netscapeLine("a", "2", "www.x.org"),
       "tracker auth: duplicate cookie name \"a\""},
      {"upper-case json name holding netscape", "C.JSON", netscapeLine("a", "1"), "tracker auth: parse JSON cookies: "},
      {"json duplicate key", "", R"({"a":"1","a":"2"})", "tracker auth: duplicate cookie name \"a\""},
      {"json duplicate after trim", "", R"({"a":"1"," a":"2"})", "tracker auth: duplicate cookie name \"a\""},
      {"json duplicate value key", "", R"({"a":{"value":"1","value":"2"}})",
       "tracker auth: duplicate cookie name \"value\""},
      {"json list duplicate names", "", R"([{"name":"a","value":"1"},{"name":"a","value":"2"}])",
       "tracker auth: duplicate cookie name \"a\""},
      {"json element with two name keys", "", R"([{"name":"a","name":"b","value":"1"}])",
       "tracker auth: duplicate cookie name \"name\""},
      {"json element without value", "", R"([{"name":"a"}])",
       "tracker auth: JSON cookie array entries require name and value"},
      {"json scalar element", "", R"([1])", "tracker auth: JSON cookie array entries must be objects"},
      {"json scalar top", "x.json", R"("a")", "tracker auth: JSON cookie content must be an object or array"},
      {"json trailing text", "", R"({"a":"1"} x)", "tracker auth: parse JSON cookies: "},
      {"json nothing usable", "", R"({"a":5})", "tracker auth: cookie content has no entries"},
  };
  for (const Case& c : cases) {
    auto got = ParseCookieContent(c.file, c.content, "x.org");
    ASSERT_FALSE(got.has_value()) << c.name;
    // Only the start is compared, because JSON syntax errors end with a position and a reason; the
    // next test compares those in full.
    EXPECT_EQ(got.error().Message().substr(0, c.want.size()), c.want) << c.name << ": " << got.error().Message();
  }
}

// A half-copied export may hold the session it was meant to bring: the error of a broken
// document gives the place and the kind of the fault, never the text the parser was reading.
TEST(ParseCookieContent, BrokenDocumentsNameAPlaceNotTheirText) {
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    std::string want;
  };
  const std::string json = "tracker auth: parse JSON cookies: syntax error at line ";
  const Case cases[] = {
      {"json cut off", "", R"({"session":"zqcanary9103)", json + "1, column 25: invalid string: missing closing quote"},
      {"raw tab in a value", "", "{\"session\":\"zqcanary\t9104\"}",
       json + "1, column 21: invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t"},
      {"raw newline in a value", "c.json", "{\"session\":\"zqcanary\n9105\"}",
       json + "2, column 0: invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n"},
      {"list cut off", "", R"([{"name":"session","value":"zqcanary9106"})",
       json + "1, column 43: unexpected end of input; expected ']'"},
      {"text after the object", "", R"({"session":"x"} zqcanary9107)", json + "1, column 17: invalid literal"},
      {"netscape under a json name", "c.json", netscapeLine("session", "zqcanary9108"),
       json + "1, column 1: invalid literal"},
      {"netscape with blanks for tabs", "cookies.txt", ".x.org TRUE / TRUE 0 session zqcanary9109",
       "tracker auth: cookie content has no entries"},
      {"netscape cut short", "", ".x.org\tTRUE\t/\tTRUE\t0\tzqcanary9110", "tracker auth: cookie content has no entries"},
  };
  for (const Case& c : cases) {
    auto got = ParseCookieContent(c.file, c.content, "x.org");
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
    // Each secret in the table contains "zqcanary". This check still fails if someone copies a
    // leaking message into the expected text.
    EXPECT_EQ(got.error().Message().find("zqcanary"), std::string::npos) << c.name;
  }
}

// A browser's export holds every site's cookies: a cookie whose entry names a domain is kept only
// for the site asked for, and the others' domains are told; an entry naming none is the site's.
TEST(ParseCookieContent, OnlyTheSitesCookiesAreKept) {
  struct Case {
    const char* name;
    std::string content;
    ParsedCookies want;
    std::set<std::string> leftOut;
  };
  // Three lines that x.org must not get: an unrelated host, a dotted domain, and ".org", which is
  // a parent of x.org but too wide to belong to it.
  const std::string others = netscapeLine("session", "zqptp", "passthepopcorn.me") + "\n" +
                             netscapeLine("_ga", "zqelse", ".other.example") + "\n" +
                             netscapeLine("top", "zqtop", ".org") + "\n";
  // The expected domains have no leading dot and are in lower case, so ".org" is listed as "org".
  // "tax.org" ends in the letters "x.org" without being below it, which a plain suffix comparison
  // would miss. "X.ORG" has to match whatever its case, and "plain" names no domain and is kept.
  const Case cases[] = {
      {"netscape: the host, a dotted parent, a name below",
       others + netscapeLine("uid", "1", "x.org") + "\n" + netscapeLine("pass", "2", ".x.org") + "\n" +
           "#HttpOnly_" + netscapeLine("sub", "3", "www.x.org"),
       {{"pass", "2"}, {"sub", "3"}, {"uid", "1"}},
       {"org", "other.example", "passthepopcorn.me"}},
      {"a site whose name only ends like it", netscapeLine("uid", "1", "x.org") + "\n" + netscapeLine("s", "zqs", "tax.org"),
       {{"uid", "1"}},
       {"tax.org"}},
      {"json list naming domains",
       R"([{"name":"uid","value":"1","domain":"X.ORG"},{"name":"session","value":"zqptp","domain":"passthepopcorn.me"},)"
       R"({"name":"plain","value":"2"}])",
       {{"plain", "2"}, {"uid", "1"}},
       {"passthepopcorn.me"}},
      {"json object entries naming domains", R"({"uid":{"value":"1","domain":".x.org"},"s":{"value":"zq","domain":"y.net"}})",
       {{"uid", "1"}},
       {"y.net"}},
      {"the same name of another site is no duplicate",
       netscapeLine("session", "1", "x.org") + "\n" + netscapeLine("session", "zqptp", "passthepopcorn.me"),
       {{"session", "1"}},
       {"passthepopcorn.me"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop because the parser adds to the set and doesn't clear it; a shared
    // one would carry domains over from earlier cases.
    std::set<std::string> leftOut;
    auto got = ParseCookieContent("", c.content, "x.org", &leftOut);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(leftOut, c.leftOut);
  }
  // Nothing of the site: refused, naming the sites it holds and none of their values.
  auto none = ParseCookieContent("cookies.txt", others, "x.org");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(),
            "tracker auth: cookie content has no cookies of x.org: it holds those of org, other.example, passthepopcorn.me");
}

TEST(ParseCookieContent, SizeLimitCountsBytes) {
  // With an empty value the line's length is the cost of everything but the value, so the fill
  // below brings the content to exactly the limit.
  std::string line = netscapeLine("a", "");
  std::string exact = line + std::string(static_cast<size_t>(kMaxCookieImportBytes) - line.size(), 'v');
  auto ok = ParseCookieContent("", exact, "x.org");
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  // Shows that the longest accepted value arrives whole and isn't cut.
  EXPECT_EQ(ok->at("a").size(), exact.size() - line.size());
  // One byte more, with everything else unchanged, has to be refused.
  auto over = ParseCookieContent("", exact + "v", "x.org");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "tracker auth: cookie file content exceeds 1048576 byte limit");
}

// The values sit on both sides of each switch to exponent form: 123456 (exponent 5) stays plain
// and 1000000 (6) doesn't, 0.0001 (-4) stays plain and 0.00001 (-5) doesn't. -2.5 checks that the
// sign is put back, and 0 that a lone zero digit is kept.
TEST(FormatJSONNumber, GoShortestForm) {
  struct Case {
    double v;
    const char* want;
  };
  const Case cases[] = {{1000000, "1e+06"}, {123, "123"},   {123456, "123456"},        {0.0001, "0.0001"},
                        {0.00001, "1e-05"}, {-2.5, "-2.5"}, {1234567, "1.234567e+06"}, {0, "0"}};
  for (const Case& c : cases) EXPECT_EQ(FormatJSONNumber(c.v), c.want) << c.v;
}

}  // namespace
}  // namespace pomex::trackerauth
