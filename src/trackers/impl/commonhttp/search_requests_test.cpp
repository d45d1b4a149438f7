/*
 * Tests the search requests against a local FakeServer, and the value, link and HTML readers on
 * literals. The server tests register replies by method and path, send with a real client, then
 * check the reply and, where the outgoing side matters, the last request the server recorded. The
 * transport test needs no server, and the cookie test works on a temporary data root.
 */
#include "trackers/impl/commonhttp/search_requests.h"

#include <gtest/gtest.h>

#include "testing/fake_server.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

TEST(JSONValues, IntFromAny) {
  struct Case {
    json::Value v;
    int64_t want;
  };
  // The strings of twenty nines show both clamps; " 17 " shows the trimming, and "t" is too short
  // to lose a "tt" and has no digits.
  const std::vector<Case> cases = {
      {json::Value(), 0},
      {json::Value("tt0000042"), 42},
      {json::Value(" 17 "), 17},
      {json::Value("12.5"), 0},
      {json::Value("t"), 0},
      {json::Value(7.9), 7},
      {json::Value(-7.9), -7},
      {json::Value(true), 0},
      {json::Value::array({1}), 0},
      {json::Value("99999999999999999999"), INT64_MAX},
      {json::Value("-99999999999999999999"), INT64_MIN},
      {json::Value(int64_t{1234567}), 1234567},
  };
  for (const Case& c : cases) EXPECT_EQ(IntFromAny(c.v), c.want) << c.v.dump();
}

TEST(JSONValues, StringFromAny) {
  EXPECT_EQ(StringFromAny(json::Value()), "");
  EXPECT_EQ(StringFromAny(json::Value("  x ")), "x");
  // A whole number held as a float must come out without a decimal point.
  EXPECT_EQ(StringFromAny(json::Value(1234567.0)), "1234567");
  EXPECT_EQ(StringFromAny(json::Value(int64_t{42})), "42");
  EXPECT_EQ(StringFromAny(json::Value(2.5)), "2.5");
  EXPECT_EQ(StringFromAny(json::Value(false)), "false");
  EXPECT_EQ(StringFromAny(json::Parse("123456789012345").value()), "123456789012345");
}

TEST(Requests, JSONGetSendsQueryAndHeaders) {
  FakeServer srv;
  // Four replies for four outcomes: an object, a list, a failed status and a document that breaks
  // off.
  srv.Respond("GET", "/api", FakeResponse::JSON(R"({"a":[1,2]})"));
  srv.Respond("GET", "/list", FakeResponse::JSON(R"([1])"));
  srv.Respond("GET", "/down", FakeResponse::JSON(R"({"error":"x"})", 503));
  srv.Respond("GET", "/bad", FakeResponse::JSON(R"({"a":)"));
  httpclient::Client http;
  Context ctx = Context::Background();

  auto r = GetJSON(ctx, http, srv.URL("/api?old=1"), {{"b", {"2", "1"}}, {"a", {"x y"}}}, {{"x-api-key", "k"}});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->value["a"][1], 2);
  auto req = srv.Requests().back();
  EXPECT_EQ(req.raw_query, "a=x+y&b=2&b=1");  // replaces the URL's query, keys ascending
  EXPECT_EQ(req.Header("X-Api-Key"), "k");

  // The same list is null through GetJSON and whole through GetJSONAny; both calls succeed.
  auto list = GetJSON(ctx, http, srv.URL("/list"), {}, {});
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->value.is_null());
  auto any = GetJSONAny(ctx, http, srv.URL("/list"), {}, {});
  ASSERT_TRUE(any.has_value());
  EXPECT_TRUE(any->value.is_array());

  // A 503 is a result and not an error, and the JSON object in its body is not read.
  auto down = GetJSON(ctx, http, srv.URL("/down"), {}, {});
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->status, 503);
  EXPECT_TRUE(down->value.is_null());

  // With a 200 the body is parsed, so broken JSON is an error and carries the decode prefix.
  auto bad = GetJSON(ctx, http, srv.URL("/bad"), {}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("dupechecking: decode JSON GET response: ")) << bad.error().Message();
}

TEST(Requests, JSONPostBodyAndContentType) {
  FakeServer srv;
  srv.Respond("POST", "/rpc", FakeResponse::JSON(R"({"result":{"ok":true}})"));
  httpclient::Client http;
  json::Value body = {{"method", "getTorrents"}, {"params", json::Value::array({"k", 1})}};
  auto r = PostJSON(Context::Background(), http, srv.URL("/rpc"), body, {});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->value["result"]["ok"], true);
  auto req = srv.Requests().back();
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  // Compared as parsed values, so the spacing and key order of the sent text do not matter.
  EXPECT_EQ(json::Parse(req.body).value(), body);
}

TEST(Requests, PagesCarryAgentAndCookies) {
  FakeServer srv;
  srv.Respond("GET", "/browse", FakeResponse::Text("<table><tr><td class=name>A</td></tr></table>", 403));
  httpclient::Client http;
  // The middle cookie gets a blank value, so the header must hold the first and third only, in
  // that order.
  std::vector<web::Cookie> cookies(3);
  cookies[0].name = "uid";
  cookies[0].value = "1";
  cookies[1].name = "pass";
  cookies[1].value = " ";
  cookies[2].name = "sid";
  cookies[2].value = "s";
  auto page = GetHTML(Context::Background(), http, srv.URL("/browse"), {{"q", {"x"}}}, cookies);
  ASSERT_TRUE(page.has_value()) << page.error().Message();
  EXPECT_EQ(page->status, 403);  // the page is parsed whatever the status
  EXPECT_EQ(page->finalURL, srv.URL("/browse?q=x"));
  // The 403 page must still be parsed, so the cell can be found through its class.
  auto td = web::FirstHTML(page->doc.get(), [](const web::HTMLNode& n) { return HasClass(&n, "name"); });
  EXPECT_EQ(web::HTMLText(td), "A");
  auto req = srv.Requests().back();
  EXPECT_EQ(req.Header("User-Agent"), "pomex");
  EXPECT_EQ(req.Header("Cookie"), "uid=1; sid=s");

  // The lower-case name has to replace the preset User-Agent instead of adding a second header.
  auto text = GetText(Context::Background(), http, srv.URL("/browse"), {}, {{"user-agent", "other"}}, {});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(srv.Requests().back().Header("User-Agent"), "other");
}

TEST(Requests, RepliesAreCapped) {
  FakeServer srv;
  // One byte over the cap, which is enough for a text page to be refused.
  srv.Respond("GET", "/huge", FakeResponse::Text(std::string(kMaxSearchResponseBytes + 1, 'a')));
  httpclient::Client http;
  auto r = GetText(Context::Background(), http, srv.URL("/huge"), {}, {}, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("exceeds"), std::string::npos) << r.error().Message();

  // 16777216 blanks and two brackets make valid JSON of 16777218 bytes, so only the size can fail
  // it.
  srv.Respond("GET", "/hugejson", FakeResponse::JSON("[" + std::string(kMaxSearchResponseBytes, ' ') + "]"));
  auto j = GetJSONAny(Context::Background(), http, srv.URL("/hugejson"), {}, {});
  ASSERT_FALSE(j.has_value());
  EXPECT_EQ(j.error().Message(), "dupechecking: JSON GET response exceeds 16777216 bytes");
  // A failed status is handed back whatever its body.
  srv.Respond("GET", "/hugejson", FakeResponse::JSON(std::string(kMaxSearchResponseBytes + 1, ' '), 500));
  // The second Respond for this path has taken over from the first. The body is over the cap
  // again, but the 500 is returned before the size is looked at.
  auto failed = GetJSONAny(Context::Background(), http, srv.URL("/hugejson"), {}, {});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, 500);
}

TEST(Requests, TransportFailureIsRedacted) {
  httpclient::Client http;
  // Nothing listens on port 9 of loopback.
  auto r = GetJSON(Context::Background(), http, "http://127.0.0.1:9/api?passkey=secret123", {}, {});
  ASSERT_FALSE(r.has_value());
  // The prefix shows that the failure came from sending and not from building the url.
  EXPECT_TRUE(r.error().Message().starts_with("dupechecking: JSON GET request: ")) << r.error().Message();
  // The query value in the url must not reach the message.
  EXPECT_EQ(r.error().Message().find("secret123"), std::string::npos);
}

TEST(Links, AbsoluteURL) {
  EXPECT_EQ(AbsoluteURL("https://site.example/", "details.php?id=5"), "https://site.example/details.php?id=5");
  // With its closing slash "forum/" counts as a folder and is kept in the result.
  EXPECT_EQ(AbsoluteURL("https://site.example/forum/", "details.php?id=5"),
            "https://site.example/forum/details.php?id=5");
  EXPECT_EQ(AbsoluteURL("https://a.example", "http://b.example/x"), "http://b.example/x");
  EXPECT_EQ(AbsoluteURL("https://a.example", "  "), "");
  // A link starting with a slash goes to the root of the host, without a doubled slash.
  EXPECT_EQ(AbsoluteURL("https://a.example/", "/t/1"), "https://a.example/t/1");
}

TEST(Links, SearchHost) {
  // The host a search loads its cookies for.
  EXPECT_EQ(HostOf("http://127.0.0.1:8080/x"), "127.0.0.1");
  // Text without a host gives an empty string and no error.
  EXPECT_EQ(HostOf("not a url"), "");
}

TEST(HTML, WalkAndText) {
  // Mixes upper-case attribute names, padded values and unquoted ones, which the readers must
  // treat alike.
  web::HTMLDocument doc = web::ParseHTML(
      "<html><body><div CLASS=' torrent  Row '><a HREF=' /t/1 ' title=x><b>x</b> y</a><!-- c --></div>"
      "<div class=row><a href=/t/2>z</a></div></body></html>");
  auto anchors = web::FindHTML(doc.get(), [](const web::HTMLNode& n) { return n.IsElement("a"); });
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(AttrText(anchors[0], "href"), "/t/1");
  EXPECT_EQ(web::HTMLText(anchors[0]), "x y");
  ASSERT_NE(anchors[0]->parent, nullptr);
  EXPECT_TRUE(HasClass(anchors[0]->parent, "row"));
  EXPECT_TRUE(HasClass(anchors[0]->parent, "TORRENT"));
  // The attribute holds "torrent" and "Row" as two words; run together they are not a class.
  EXPECT_FALSE(HasClass(anchors[0]->parent, "torrentrow"));
  EXPECT_EQ(web::HTMLText(anchors[0]->parent), "x y");  // the comment adds nothing

  // FirstHTML does not look inside a node that passes.
  auto divs = [](const web::HTMLNode& n) { return n.IsElement("div"); };
  const web::HTMLNode* first = web::FirstHTML(doc.get(), divs);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(web::HTMLText(first), "x y");
  // A null root gives null or an empty list, so a missing node can be passed on.
  EXPECT_EQ(web::FirstHTML(nullptr, divs), nullptr);
  EXPECT_TRUE(web::FindHTML(nullptr, divs).empty());
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp

namespace pomex::trackers::impl::commonhttp {
namespace {

TEST(Cookies, StoreFailureIsWrapped) {
  pomex::testing::TempDataRoot root;
  const std::string db = root.DBPath().string();
  // An empty tracker name fails with the same prefix as a tracker that has nothing stored, so
  // callers can handle both alike.
  auto none = LoadSearchCookies(Context::Background(), db, "", "example.org");
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().Message().starts_with("dupechecking: load tracker cookies: ")) << none.error().Message();
  auto missing = LoadSearchCookies(Context::Background(), db, "ASC", "example.org");
  ASSERT_FALSE(missing.has_value());  // no stored cookies and no cookie file for the tracker
  EXPECT_TRUE(missing.error().Message().starts_with("dupechecking: load tracker cookies: "));
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
