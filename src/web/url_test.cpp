/*
 * Checks the URL functions by example, mostly through tables of input and expected result. Parsed
 * parts are compared field by field, while reference resolution is compared as printed text, so
 * those cases go through ParseURL, ResolveReference and String together. The remaining tests cover
 * malformed input, escaping both ways, origins and domain matching. The tests share no fixture or
 * state and can run alone or in any order.
 */
#include "web/url.h"

#include <gtest/gtest.h>

namespace pomex::web {
namespace {

TEST(ParseURLTest, SplitsComponents) {
  struct Case {
    std::string in, scheme, user, host, port, path, query, fragment;
  };
  // An empty string stands for a part that is absent. The second row shows that the scheme is
  // lower-cased while the host keeps its case; the has_ flags are not compared here.
  const Case cases[] = {
      {"https://example.com", "https", "", "example.com", "", "", "", ""},
      {"HTTP://User:Pw@Example.com:8080/a/b?x=1&y=2#frag", "http", "User:Pw", "Example.com", "8080", "/a/b", "x=1&y=2",
       "frag"},
      {"http://[::1]:9000/p", "http", "", "::1", "9000", "/p", "", ""},
      {"http://[fe80::1]/", "http", "", "fe80::1", "", "/", "", ""},
      {"//cdn.example.org/img.png", "", "", "cdn.example.org", "", "/img.png", "", ""},
      {"/relative/path?q", "", "", "", "", "/relative/path", "q", ""},
      {"torrents.php?id=5", "", "", "", "", "torrents.php", "id=5", ""},
      {"http://h/a%20b/c?d=%2F", "http", "", "h", "", "/a%20b/c", "d=%2F", ""},
  };
  for (const Case& c : cases) {
    // Adds the input to each failure message, which would otherwise show only the two differing
    // parts.
    SCOPED_TRACE(c.in);
    auto u = ParseURL(c.in);
    // ASSERT rather than EXPECT, as the lines below read through u, which holds no URL after an
    // error.
    ASSERT_TRUE(u) << u.error().Message();
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->user_info, c.user);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->raw_query, c.query);
    EXPECT_EQ(u->fragment, c.fragment);
  }
}

TEST(ParseURLTest, SiteHostIsLowerCaseWithoutWWW) {
  // The port is no part of the site name, a host that merely starts with "www" is kept, and a
  // relative reference has an empty one.
  const std::pair<std::string, std::string> cases[] = {
      {"https://WWW.Aither.CC/torrents/1", "aither.cc"},
      {"https://aither.cc:8443/x", "aither.cc"},
      {"http://[::1]:9/", "::1"},
      {"https://wwwhost.example/", "wwwhost.example"},
      {"/relative/only", ""},
  };
  for (const auto& [in, want] : cases) {
    Result<URL> u = ParseURL(in);
    ASSERT_TRUE(u) << in;
    EXPECT_EQ(u->SiteHost(), want) << in;
  }
}

TEST(ParseURLTest, RejectsMalformed) {
  // In order: letters in a port, an unclosed bracket, a space in the host, a control character, an
  // empty scheme, and a colon in a first segment that is no valid scheme because it starts with a
  // digit.
  for (std::string_view bad : {"http://host:12ab/", "http://[::1/", "http://a b/", "http://h/\n", ":nope", "1a:b/c"}) {
    EXPECT_FALSE(ParseURL(bad)) << bad;
  }
}

TEST(ParseURLTest, PrintsBackAndEscapesUnsafeBytes) {
  EXPECT_EQ(ParseURL("https://u@h:1/p?q#f")->String(), "https://u@h:1/p?q#f");
  EXPECT_EQ(ParseURL("http://[::1]:80/x")->String(), "http://[::1]:80/x");
  EXPECT_EQ(ParseURL("http://h/a b?c d")->String(), "http://h/a%20b?c%20d");
  // The two UTF-8 bytes of é are escaped one by one, in upper-case hex.
  EXPECT_EQ(ParseURL("http://h/caf\xc3\xa9")->RequestURI(), "/caf%C3%A9");
  EXPECT_EQ(ParseURL("http://h")->RequestURI(), "/");
  EXPECT_EQ(ParseURL("http://h")->EffectivePort(), "80");
  EXPECT_EQ(ParseURL("https://h")->EffectivePort(), "443");
}

TEST(ParseURLTest, QueryKeepsOrderAndRepeats) {
  // The doubled & makes an empty piece, which is dropped, whereas "flag" has a key and is kept.
  // The repeated key must come back twice and in place, so the result is a list and not a map.
  auto u = ParseURL("http://h/?screen%5B%5D=a&x=1+2&screen%5B%5D=b&&flag");
  ASSERT_TRUE(u);
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(u->Query(), (P{{"screen[]", "a"}, {"x", "1 2"}, {"screen[]", "b"}, {"flag", ""}}));
}

TEST(ResolveReferenceTest, FollowsRFC3986Examples) {
  // The base path is "/b/c/d;p", so "g" lands in "/b/c/". For "../../../g" the first two steps use
  // up "/c" and "/b", the third finds nothing to remove, and "/g" remains.
  auto base = *ParseURL("http://a/b/c/d;p?q");
  const std::pair<std::string, std::string> cases[] = {
      {"g", "http://a/b/c/g"},           {"./g", "http://a/b/c/g"},      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},              {"//g", "http://g"},            {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},       {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},            {"..", "http://a/b/"},          {"../g", "http://a/b/g"},
      {"../../g", "http://a/g"},         {"../../../g", "http://a/g"},   {"/./g", "http://a/g"},
      {"g/../h", "http://a/b/c/h"},      {"https://x/y", "https://x/y"}, {"http://x:81/../z", "http://x:81/z"},
  };
  for (const auto& [ref, want] : cases) {
    auto r = ParseURL(ref);
    ASSERT_TRUE(r) << ref;
    EXPECT_EQ(ResolveReference(base, *r).String(), want) << ref;
  }
}

TEST(EscapeTest, MatchesGoNetURL) {
  EXPECT_EQ(QueryEscape("a b&c=d/é~_.-"), "a+b%26c%3Dd%2F%C3%A9~_.-");
  EXPECT_EQ(PathEscape("a b/c?d;e,f$&+:=@"), "a%20b%2Fc%3Fd%3Be%2Cf$&+:=@");
  // Lower-case escapes are accepted on input, although the escaping functions write upper case.
  EXPECT_EQ(*QueryUnescape("a+b%26%c3%a9"), "a b&é");
  // The + survives here, unlike in the query form above.
  EXPECT_EQ(*PathUnescape("a+b%20c"), "a+b c");
  EXPECT_FALSE(QueryUnescape("bad%zz"));
  EXPECT_FALSE(QueryUnescape("trail%4"));
  EXPECT_EQ(EncodeQuery({{"b", "2"}, {"a", "x y"}, {"b", "1"}}), "b=2&a=x+y&b=1");
}

TEST(SameOriginTest, SchemeHostAndEffectivePortMustAllMatch) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"https://site.example/upload", "https://SITE.example/torrents/1?x=1", true},
      {"https://site.example/", "https://site.example:443/", true},
      {"http://site.example/", "http://site.example:80/", true},
      {"https://site.example/", "http://site.example/", false},  // plain-text hop
      {"https://site.example/", "https://site.example:8443/", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
      {"https://site.example/", "https://api.site.example/", false},
      {"http://[::1]:80/", "http://[::1]/", true},
  };
  for (const Case& c : cases) {
    auto a = ParseURL(c.a);
    auto b = ParseURL(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(SameOrigin(*a, *b), c.same) << c.a << " " << c.b;
    // Swapped arguments must give the same answer.
    EXPECT_EQ(SameOrigin(*b, *a), c.same) << c.b << " " << c.a;
  }
}

TEST(IsDomainOrSubdomainTest, MatchesOnLabelBoundaries) {
  EXPECT_TRUE(IsDomainOrSubdomain("example.com", "Example.COM"));
  EXPECT_TRUE(IsDomainOrSubdomain("api.example.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("badexample.com", "example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("example.com", "api.example.com"));
  EXPECT_FALSE(IsDomainOrSubdomain("localhost", "127.0.0.1"));
  // "1::1" ends in "::1", but a host with a colon is an address and matches only itself.
  EXPECT_FALSE(IsDomainOrSubdomain("1::1", "::1"));
}

}  // namespace
}  // namespace pomex::web
