/*
 * Runs the BHD search against a fake server and checks both sides of the exchange: the JSON body
 * sent and the entries or skip note that come back. The one test makes three searches through a
 * shared fixture, so each body check reads the most recent request.
 */
#include "trackers/impl/bhd/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::bhd {
namespace {

using dupechecking::testfixture::film1080;
using dupechecking::testfixture::names;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(BHDSearch, BodyAndRejection) {
  siteFixture fx;
  fx.site("BHD").APIKey = "bhdkey";
  // The key is part of the request path. The result sets only "hdr10+", which must still give the
  // plain "HDR" flag.
  fx.srv.Respond("POST", "/api/torrents/bhdkey", FakeResponse::JSON(R"({"status_code":1,"results":[
    {"name":"Show S01 1080p","url":"https://b/t/1","size":10,"dv":1,"hdr10+":1}]})"));
  api::PreparedMetadata tv = film1080();
  tv.ExternalIDs.Category = "TV";
  tv.ReleaseNameOverrides.Season = "1";
  auto r = fx.search(NewDupeSearch, tv, "BHD");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  EXPECT_EQ(r->entries[0].Flags, (std::vector<std::string>{"DV", "HDR"}));
  auto body = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_EQ(body["tmdb_id"], "tv/7");
  EXPECT_EQ(body["categories"], "TV");
  // The season override "1" arrives as "S1", without zero padding.
  EXPECT_EQ(body["search"], "S1");

  // An SD resolution must blank both filters, even though a category was already chosen.
  api::PreparedMetadata sd = film1080();
  sd.Release.Resolution = "576p";
  fx.search(NewDupeSearch, sd, "BHD");
  auto sdBody = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_TRUE(sdBody["categories"].is_null());
  EXPECT_TRUE(sdBody["types"].is_null());

  // A successful HTTP reply with status_code 0 must give a skip note, not an empty result.
  fx.srv.Respond("POST", "/api/torrents/bhdkey", FakeResponse::JSON(R"({"status_code":0,"results":[]})"));
  EXPECT_EQ(fx.search(NewDupeSearch, film1080(), "BHD")->notes,
            std::vector<std::string>{"skip: BHD api rejected search"});
}

}  // namespace
}  // namespace pomex::trackers::impl::bhd
