/*
 * Runs the GPW search against a fake server with one canned torrent. It checks that the entry name
 * joins the fields in order, with no gap where RemasterTitle is empty, and that the request
 * carried the film's IMDb id with its tt prefix.
 */
#include "trackers/impl/gpw/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::gpw {
namespace {

using dupechecking::testfixture::film1080;
using dupechecking::testfixture::names;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(GPWSearch, NamesFromTheGroupFields) {
  siteFixture fx;
  fx.site("GPW").APIKey = "g";
  fx.srv.Respond("GET", "/api.php", FakeResponse::JSON(R"({"status":200,"response":[
    {"Name":"Movie","Year":2020,"Resolution":"1080p","Source":"Blu-ray","Processing":"Encode","RemasterTitle":"",
     "Codec":"x264"}]})"));
  auto g = fx.search(NewDupeSearch, film1080(), "GPW");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(names(*g), std::vector<std::string>{"Movie 2020 1080p Blu-ray Encode x264"});
  EXPECT_EQ(fx.srv.Requests().back().QueryValue("imdbID"), "tt42");
}

}  // namespace
}  // namespace pomex::trackers::impl::gpw
