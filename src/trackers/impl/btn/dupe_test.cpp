/*
 * Drives the BTN search against the fixture's fake server and checks both the request it sends and
 * the result it makes of the reply. The steps share one server, and each new reply is set up
 * before the search that should receive it.
 */
#include "trackers/impl/btn/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::btn {
namespace {

using dupechecking::testfixture::film1080;
using dupechecking::testfixture::names;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(BTNSearch, SeriesOnlyAndJSONRPC) {
  siteFixture fx;
  fx.endpoint("btn_api");

  // The token is set so that the search gets past the token check and stops at the category. The
  // request count proves that it stops before calling the API.
  fx.site("BTN").APIKey = "tok";
  EXPECT_EQ(fx.search(NewDupeSearch, film1080(), "BTN")->notes,
            std::vector<std::string>{"skip: BTN only supports TV dupe search"});
  EXPECT_EQ(fx.srv.RequestCount(), 0u);

  // No ids are set, so the query has to fall back to the title, which goes out trimmed: " Show "
  // becomes "Show".
  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "TV";
  tv.Release.Title = " Show ";
  // Torrent "12" is a string and must be dropped without losing "11". The size comes as text and
  // must end up as the number 1000, and DV "1" must not become a flag.
  fx.srv.Respond("POST", "/", FakeResponse::JSON(R"({"result":{"torrents":{
    "11":{"ReleaseName":"Show.S01E01.1080p.WEB-DL","GroupID":"5","Resolution":"1080p","Source":"WEB-DL",
          "Size":"1000","DV":"1","HDR":"HDR10"},
    "12":"junk"}}})"));
  auto r = fx.search(NewDupeSearch, tv, "BTN");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  const auto& e = r->entries[0];
  EXPECT_EQ(e.Name, "Show.S01E01.1080p.WEB-DL");
  EXPECT_EQ(e.ID, "11");
  EXPECT_EQ(e.Link, fx.srv.URL("/torrents.php?id=5&torrentid=11"));
  EXPECT_EQ(e.Flags, std::vector<std::string>{"HDR10"});
  EXPECT_EQ(e.SizeBytes, 1000);
  auto body = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_EQ(body["method"], "getTorrentsSearch");
  EXPECT_EQ(body["params"][0], "tok");
  EXPECT_EQ(body["params"][1], (json::Value{{"searchstr", "Show"}}));
  EXPECT_EQ(body["params"][2], 50);

  // An API error inside a normal reply gives neither entries nor a note, unlike the failures
  // below.
  fx.srv.Respond("POST", "/", FakeResponse::JSON(R"({"error":{"code":-32001,"message":"Invalid API Key"}})"));
  auto refused = fx.search(NewDupeSearch, tv, "BTN");
  EXPECT_TRUE(refused->entries.empty());
  EXPECT_TRUE(refused->notes.empty());

  // A refusing status or a reply that is no object is a failed search; no JSON, a failed request.
  fx.srv.Respond("POST", "/", FakeResponse::JSON(R"({"result":{}})", 500));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "BTN")->notes, std::vector<std::string>{"skip: BTN search failed"});
  fx.srv.Respond("POST", "/", FakeResponse::JSON("[]"));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "BTN")->notes, std::vector<std::string>{"skip: BTN search failed"});
  fx.srv.Respond("POST", "/", FakeResponse::JSON("<html>"));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "BTN")->notes, std::vector<std::string>{"skip: BTN request failed"});
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
