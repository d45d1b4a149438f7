/*
 * Runs the search against a fake server and checks the query it sends, the entries it returns and
 * the note left by a refusal.
 */
#include "trackers/impl/spd/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::spd {
namespace {

using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(SPDSearch, RequestsAndEntries) {
  siteFixture fx;
  fx.site("SPD").APIKey = "sk";
  // The size is not a number, so the entry must come back with its size unknown.
  fx.srv.Respond("GET", "/api/torrent", FakeResponse::JSON(R"([{"id":2,"name":"B","size":"x"}])"));
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 123456;
  m.Release.Title = "Alpha Beta/Gamma";

  auto spd = fx.search(NewDupeSearch, m, "SPD");
  ASSERT_EQ(spd->entries.size(), 1u);
  EXPECT_FALSE(spd->entries[0].SizeKnown);
  EXPECT_EQ(spd->entries[0].Link, fx.srv.URL("/browse/2/"));
  auto spdReq = fx.srv.Requests().back();
  EXPECT_EQ(spdReq.QueryValue("imdbId"), "123456");
  // The title is set too, but the IMDb id wins and the title stays out of the query.
  EXPECT_EQ(spdReq.QueryValue("search"), "");
  EXPECT_EQ(spdReq.Header("Authorization"), "sk");

  api::PreparedMetadata noIMDB;
  noIMDB.Release.Title = "T";
  fx.search(NewDupeSearch, noIMDB, "SPD");
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("search"), "T");

  // The body is a valid empty list, so only the 401 can cause the skip.
  fx.srv.Respond("GET", "/api/torrent", FakeResponse::JSON("[]", 401));
  EXPECT_EQ(fx.search(NewDupeSearch, m, "SPD")->notes, std::vector<std::string>{"skip: SPD search failed"});
}

}  // namespace
}  // namespace pomex::trackers::impl::spd
