/*
 * Runs the DC search against a local fake server and checks the request sent, the entries read
 * from the reply, and the notes left when nothing is searched.
 */
#include "trackers/impl/dc/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::dc {
namespace {

using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(DCSearch, RequestsAndEntries) {
  siteFixture fx;
  fx.site("DC").APIKey = "dk";
  // The bare 3 is not an object and yields no entry, and the size given as a string is still read
  // as the number 77.
  fx.srv.Respond("GET", "/api/v1/torrents", FakeResponse::JSON(R"([{"id":1,"name":"A","size":"77"},3])"));
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 123456;
  m.Release.Title = "Alpha Beta/Gamma";

  auto dc = fx.search(NewDupeSearch, m, "DC");
  ASSERT_EQ(dc->entries.size(), 1u);
  EXPECT_EQ(dc->entries[0].Link, fx.srv.URL("/torrent/1/"));
  EXPECT_EQ(dc->entries[0].SizeBytes, 77);
  auto dcReq = fx.srv.Requests().back();
  EXPECT_EQ(dcReq.QueryValue("searchText"), "tt123456");
  EXPECT_EQ(dcReq.Header("X-Api-Key"), "dk");

  api::PreparedMetadata noIMDB;
  noIMDB.Release.Title = "T";
  EXPECT_EQ(fx.search(NewDupeSearch, noIMDB, "DC")->notes,
            std::vector<std::string>{"skip: missing imdb id for DC dupe search"});

  // An object in place of the list counts as no results: no entries, and no skip note either.
  fx.srv.Respond("GET", "/api/v1/torrents", FakeResponse::JSON(R"({"error":"x"})"));
  auto dcObj = fx.search(NewDupeSearch, m, "DC");
  EXPECT_TRUE(dcObj->entries.empty());
  EXPECT_TRUE(dcObj->notes.empty());
}

}  // namespace
}  // namespace pomex::trackers::impl::dc
