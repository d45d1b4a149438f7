/*
 * Runs the PTP search against a loopback server: a lookup by IMDb id gives the group, a second
 * request lists its torrents, and only fitting ones become entries. All steps share one fixture,
 * so the credentials set after the first search serve every later one, and each Respond call
 * changes what the next search is told.
 */
#include "trackers/impl/ptp/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::ptp {
namespace {

using dupechecking::testfixture::film1080;
using dupechecking::testfixture::names;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(PTPSearch, GroupThenTorrentsByQuality) {
  siteFixture fx;
  auto& ptp = fx.site("PTP");
  EXPECT_EQ(fx.search(NewDupeSearch, film1080(), "PTP")->notes,
            std::vector<std::string>{"skip: missing ApiUser/ApiKey for tracker"});
  ptp.PTPAPIUser = "u";
  ptp.PTPAPIKey = "k";
  // Both requests use the same path, so the handler tells them apart by the imdb query value.
  fx.srv.Handle("GET", "/torrents.php", [](const testing::RecordedRequest& r) {
    if (!r.QueryValue("imdb").empty()) return FakeResponse::JSON(R"({"Movies":[{"GroupId":"99"}]})");
    return FakeResponse::JSON(R"({"Torrents":[
      {"Id":1,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.BluRay.x264-A"},
      {"Id":2,"Quality":"Ultra High Definition","Resolution":"2160p","ReleaseName":"Movie.2020.2160p-B"},
      {"Id":3,"Resolution":"720p","ReleaseName":"Movie.2020.720p-C"},
      "junk"]})");
  });
  auto r = fx.search(NewDupeSearch, film1080(), "PTP");
  ASSERT_TRUE(r.has_value());
  // Id 2 is dropped for its other quality class, id 3 has no Quality and is kept, and the string
  // "junk" is skipped without failing the search.
  EXPECT_EQ(names(*r),
            (std::vector<std::string>{"[1080p] Movie.2020.1080p.BluRay.x264-A", "[720p] Movie.2020.720p-C"}));
  EXPECT_EQ(r->entries[0].Link, fx.srv.BaseURL() + "/torrents.php?torrentid=1");
  auto reqs = fx.srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].QueryValue("imdb"), "tt42");
  EXPECT_EQ(reqs[0].Header("ApiUser"), "u");
  EXPECT_EQ(reqs[1].QueryValue("id"), "99");

  // An unknown film is a plain empty result without a note, while the 500 below must leave one.
  fx.srv.Respond("GET", "/torrents.php", FakeResponse::JSON(R"({"Movies":[]})"));
  auto none = fx.search(NewDupeSearch, film1080(), "PTP");
  EXPECT_TRUE(none->entries.empty());
  EXPECT_TRUE(none->notes.empty());
  fx.srv.Respond("GET", "/torrents.php", FakeResponse::JSON("{}", 500));
  EXPECT_EQ(fx.search(NewDupeSearch, film1080(), "PTP")->notes,
            std::vector<std::string>{"skip: PTP group search failed"});
}

}  // namespace
}  // namespace pomex::trackers::impl::ptp
