/*
 * Checks the CZT search in two parts: the reply readers on literal JSON, then the whole of
 * SearchCZT against a fake site. The helpers run a reply through cztResultItems and cztEntry and
 * flatten the entries to "name#id" strings, so a case is one line of input and one of output. The
 * second test reuses one site and changes its answer or settings between calls, so the order of
 * its steps matters.
 */
#include "trackers/impl/czt/dupe.h"

#include <gtest/gtest.h>

#include "endpoints/override_for_test.h"
#include "trackers/dupechecking/azfamily_env_test.h"
#include "trackers/impl/czt/adapter.h"

namespace pomex::trackers::impl::czt {
namespace {

using dupechecking::PageFakeSite;

using pomex::testing::FakeResponse;

std::vector<api::DupeEntry> cztEntries(const std::vector<const json::Value*>& items) {
  std::vector<api::DupeEntry> out;
  for (const json::Value* item : items) {
    if (auto e = cztEntry(*item)) out.push_back(std::move(*e));
  }
  return out;
}

// The parsed value stays in a local variable because the items point into it; the returned strings
// are copies.
std::vector<std::string> cztNames(const std::string& reply) {
  auto v = json::Value::parse(reply);
  auto items = cztResultItems(v);
  // A marker that no entry can produce by accident, since entries contain "#"; it tells "no list"
  // apart from an empty list.
  if (!items) return {"<no shape>"};
  std::vector<std::string> out;
  for (const auto& e : cztEntries(*items)) out.push_back(e.Name + "#" + e.ID);
  // Sorted so that the expected values do not depend on the order in which an object's members are
  // visited.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CZTSearch, ReplyShapes) {
  struct Case {
    std::string name, reply;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"bare array", R"([{"torrentName":"A","torrentId":1},{"torrentName":"B","torrentId":"2"}])", {"A#1", "B#2"}},
      {"data then torrents", R"({"data":{"torrents":[{"name":"C","id":3}]}})", {"C#3"}},
      {"data string, results array", R"({"data":"x","results":[{"title":"D","ID":4}]})", {"D#4"}},
      {"object of objects", R"({"5":{"name":"E","id":5},"6":{"name":"F","id":6}})", {"E#5", "F#6"}},
      {"objects plus status", R"({"5":{"name":"E"},"status":"ok"})", {"<no shape>"}},
      {"empty name wins", R"([{"name":"","title":"G"},{"title":"H"}])", {"H#"}},
      {"empty object", R"({})", {"<no shape>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cztNames(c.reply), c.want);
  }
  // The size may come as text or as a number: "1234" is read as 1234, while 0 counts as unknown.
  auto v = json::Value::parse(R"([{"name":"S","size":"1234"},{"name":"Z","size":0}])");
  auto es = cztEntries(*cztResultItems(v));
  EXPECT_EQ(es[0].SizeBytes, 1234);
  EXPECT_FALSE(es[1].SizeKnown);
}

TEST(CZTSearch, OverTheSiteAndFailures) {
  PageFakeSite site("CZT");
  // The site's fixed address answers; the `url` setting names a dead one.
  endpoints::testing::ScopedOverride fixed(kSiteEndpoint, site.server.BaseURL());
  site.Cfg("CZT").URL = "http://127.0.0.1:1";
  // The blanks around the key must be gone from the request, which the passkey check below
  // confirms.
  site.Cfg("CZT").Passkey = " pk-0123456789abcdef ";
  site.server.Respond("GET", "/api.php",
                      FakeResponse::JSON(R"({"data":[{"name":"Example.2020.1080p","id":9,"url":"u"}]})"));
  api::PreparedMetadata m;
  m.ReleaseName = "Example.2020.1080p";
  m.Release.Title = "Example";
  auto r = SearchCZT(Context::Background(), site.env, m);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Link, "u");
  auto req = site.server.LastRequest();
  // The title "Example" is set too, so this shows that the release name is preferred.
  EXPECT_EQ(req->QueryValue("query"), "Example.2020.1080p");
  EXPECT_EQ(req->QueryValue("passkey"), "pk-0123456789abcdef");
  EXPECT_EQ(req->QueryValue("incldead"), "1");

  // The body is valid JSON, so the request itself succeeds and only the null check can refuse it.
  site.server.Respond("GET", "/api.php", FakeResponse::JSON("null"));
  EXPECT_EQ(SearchCZT(Context::Background(), site.env, m).error().Message(), "CZT search failed: empty response");
  // The body is empty as well, yet the message names the status, because the status is judged
  // before the value.
  site.server.Respond("GET", "/api.php", FakeResponse::Text("", 500));
  EXPECT_EQ(SearchCZT(Context::Background(), site.env, m).error().Message(), "CZT search failed: HTTP status 500");

  // An unreachable address: the cause names the request, but never the passkey.
  auto down = SearchCZT(Context::Background(), site.env, m, "http://127.0.0.1:1");
  ASSERT_FALSE(down.has_value());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(down.error().Message().rfind("CZT search failed: ", 0), 0u);
  EXPECT_EQ(down.error().Message().find("pk-0123456789abcdef"), std::string::npos);

  // A skip is a successful result that carries a note, so it is read through the value and not
  // through the error.
  site.Cfg("CZT").Passkey = "   ";
  EXPECT_EQ(SearchCZT(Context::Background(), site.env, m)->notes,
            std::vector<std::string>{"skip: missing passkey for tracker"});
  // The passkey is checked before the title, so a usable one is needed to reach the title check.
  site.Cfg("CZT").Passkey = "pk";
  EXPECT_EQ(SearchCZT(Context::Background(), site.env, api::PreparedMetadata{})->notes,
            std::vector<std::string>{"skip: missing title for CZT dupe search"});
}

}  // namespace
}  // namespace pomex::trackers::impl::czt
