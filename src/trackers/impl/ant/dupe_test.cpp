/*
 * Drives the ANT duplicate search against a fake server, checking both the entries it builds and
 * the request it sends.
 */
#include "trackers/impl/ant/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::ant {
namespace {

using dupechecking::testfixture::film1080;
using dupechecking::testfixture::names;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(ANTSearch, ResolutionFilesAndLinks) {
  siteFixture fx;
  fx.site("ANT").APIKey = "k";
  // The first item is dropped for its resolution. The second survives despite the capital P, and
  // it lacks fileName and fileCount, so the name and the count of 2 asserted below must come from
  // its files.
  fx.srv.Respond("GET", "/api.php", FakeResponse::JSON(R"({"item":[
    {"resolution":"2160p","fileName":"Movie.2160p.mkv"},
    {"resolution":"1080P","files":[{"name":"a.mkv"},{"name":"b.nfo"}],"guid":"g",
     "link":"https://x.example/dl?id=1&amp;torrent_pass=abc","size":5,"flags":["DV",""]}]})"));
  auto r = fx.search(NewDupeSearch, film1080(), "ANT");
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 1u);
  const auto& e = r->entries[0];
  EXPECT_EQ(e.Name, "a.mkv");
  EXPECT_EQ(e.FileCount, 2);
  EXPECT_EQ(e.Download, "https://x.example/dl?id=1&torrent_pass=abc");
  // The blank second flag is left out.
  EXPECT_EQ(e.Flags, std::vector<std::string>{"DV"});
  auto req = fx.srv.Requests().back();
  EXPECT_EQ(req.QueryValue("tmdb"), "7");
  // With a TMDB id present, no IMDb id may be sent.
  EXPECT_EQ(req.QueryValue("imdb"), "");
  EXPECT_EQ(req.Header("X-API-Key"), "k");

  api::PreparedMetadata noIDs = film1080();
  // With both ids at zero the search must skip and give its reason.
  noIDs.ExternalIDs.TMDBID = noIDs.ExternalIDs.IMDBID = 0;
  EXPECT_EQ(fx.search(NewDupeSearch, noIDs, "ANT")->notes,
            std::vector<std::string>{"skip: missing tmdb/imdb id for ANT dupe search"});
}

}  // namespace
}  // namespace pomex::trackers::impl::ant
