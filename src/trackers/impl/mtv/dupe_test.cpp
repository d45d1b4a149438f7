/*
 * Feeds canned answers to the MTV duplicate search and checks the parsed entries, the query sent
 * and the notes of skipped searches. Each search goes through the fixture, which serves
 * /api/torznab and records the requests. One metadata object is changed step by step in the second
 * test, so the order of its blocks matters. The name rule is tested by itself, without a server.
 */
#include "trackers/impl/mtv/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::mtv {
namespace {

using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

// The first item has no usable file count or size of its own, so its attributes must supply them,
// one of them with a padded name. The second has a blank title. The third has a count of its own
// that disagrees with its attribute.
constexpr const char* kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:torznab="http://torznab.com/schemas/2015/feed">
<channel>
  <item><title> Movie.2020.1080p.BluRay.DDP5.1.x264-GRP </title><files>0</files><size></size>
    <guid>https://mtv.example/torrents.php?id=1</guid>
    <enclosure url="https://mtv.example/dl?id=1&amp;authkey=a"/>
    <torznab:attr name=" Files " value="3"/><attr name="Size" value="0"/><torznab:attr name="size" value="900"/>
    <torznab:attr name="size" value="1000"/></item>
  <item><title>  </title></item>
  <item><title>Movie.2020.720p</title><files>2</files><attr name="files" value="9"/>
    <link>https://mtv.example/dl?id=2&amp;x=y</link></item>
</channel></rss>)";

TEST(MTVSearch, FeedItems) {
  siteFixture fx;
  fx.endpoint("mtv_site");
  // The key goes to the fixed site only, never to where the url setting points.
  fx.site("MTV").URL = "http://127.0.0.1:9";
  fx.cfg.Trackers.Trackers["MTV"].APIKey = "mk";
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text(kFeed));
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 123456;
  // Both ids are set so that the test can show the IMDb id winning and the TMDB id staying out of
  // the query.
  m.ExternalIDs.TMDBID = 5;
  auto r = fx.search(NewDupeSearch, m, "MTV");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // Three items go in and two come out, because the blank title is dropped.
  ASSERT_EQ(r->entries.size(), 2u);
  const auto& a = r->entries[0];
  EXPECT_EQ(a.Name, "Movie.2020.1080p.BluRay.DDP5.1.x264-GRP");
  EXPECT_EQ(a.Files, std::vector<std::string>{a.Name});
  EXPECT_EQ(a.FileCount, 3);
  // The attribute sizes are 0, 900 and 1000: 0 does not count, and the first positive value is
  // kept.
  EXPECT_EQ(a.SizeBytes, 900);
  EXPECT_EQ(a.ID, "https://mtv.example/torrents.php?id=1");
  // The item has no link element, so the address comes from the enclosure.
  EXPECT_EQ(a.Download, "https://mtv.example/dl?id=1&authkey=a");
  // The item's own count of 2 is kept over the 9 in its attribute.
  EXPECT_EQ(r->entries[1].FileCount, 2);
  EXPECT_EQ(r->entries[1].Download, "https://mtv.example/dl?id=2&x=y");
  auto req = fx.srv.Requests().back();
  EXPECT_EQ(req.QueryValue("imdbid"), "tt123456");
  EXPECT_EQ(req.QueryValue("tmdbid"), "");
  EXPECT_EQ(req.QueryValue("limit"), "100");
}

TEST(MTVSearch, LookupsAndFailures) {
  siteFixture fx;
  fx.endpoint("mtv_site");
  fx.cfg.Trackers.Trackers["MTV"].APIKey = "mk";
  // A Torznab error sent with status 200 is well-formed XML without a channel, so it counts as a
  // clean search with no results.
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text("<error code=\"100\" description=\"x\"/>"));
  api::PreparedMetadata tv;
  tv.ExternalIDs.Category = "TV";
  tv.ExternalIDs.TVDBID = 8;
  auto clean = fx.search(NewDupeSearch, tv, "MTV");
  ASSERT_TRUE(clean.has_value());
  EXPECT_TRUE(clean->entries.empty());
  EXPECT_TRUE(clean->notes.empty());
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("tvdbid"), "8");

  tv.Release.Category = "MOVIE";  // counts as a movie: the TVDB id is not used
  // With the TVDB id ruled out and no other id set, the title is searched, which exercises the
  // colon, the double space and the typographic apostrophe together.
  tv.Release.Title = "Alpha: Beta  Gamma\xE2\x80\x99s";
  fx.search(NewDupeSearch, tv, "MTV");
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("q"), "Alpha Beta Gammas");

  // The tags are never closed, so the XML parser refuses the page although its status is 200.
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text("<html><body>oops", 200));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "MTV")->notes, std::vector<std::string>{"skip: MTV response parse failed"});
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text("", 200));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "MTV")->notes, std::vector<std::string>{"skip: MTV response parse failed"});
  // The body is a valid feed, which shows that the status is judged before the body is read.
  fx.srv.Respond("GET", "/api/torznab", FakeResponse::Text(kFeed, 401));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "MTV")->notes, std::vector<std::string>{"skip: MTV search failed"});
}

TEST(MTVNames, AudioChannelsWithoutTheDot) {
  // "DD+" stays as it is, since the rewriting to DDP happens in DupeFilterRules before this
  // function is called. The DTS and AC3 parts lose the dot before their digits.
  EXPECT_EQ(normalizeMTVName("A.DD+.5.1.DTS.5.1.AC3.2.0"), "A.DD+.5.1.DTS5.1.AC32.0");
}

}  // namespace
}  // namespace pomex::trackers::impl::mtv
