/*
 * Runs the search against a fake site and checks the escaped request, the entry's link and two
 * replies without usable results.
 */
#include "trackers/impl/tl/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::tl {
namespace {

using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(TLSearch, RequestsAndEntries) {
  siteFixture fx;
  fx.site("TL").Passkey = "tp";
  fx.srv.Respond("GET", "/torrents/browse/list/query/*",
                 FakeResponse::JSON(R"({"torrentList":[{"fid":9,"name":"C"}]})"));
  api::PreparedMetadata m;
  m.ExternalIDs.IMDBID = 123456;
  // The space and the slash both need escaping; a bare slash would split the query into two
  // segments.
  m.Release.Title = "Alpha Beta/Gamma";

  auto tl = fx.search(NewDupeSearch, m, "TL");
  ASSERT_EQ(tl->entries.size(), 1u);
  EXPECT_EQ(tl->entries[0].Link, fx.srv.URL("/torrent/9"));
  EXPECT_EQ(fx.srv.Requests().back().target, "/torrents/browse/list/query/Alpha%20Beta%2FGamma");

  // A torrentList that isn't a list gives no entries and no note, so it reads as no matches.
  fx.srv.Respond("GET", "/torrents/browse/list/query/*", FakeResponse::JSON(R"({"torrentList":"none"})"));
  auto tlStr = fx.search(NewDupeSearch, m, "TL");
  EXPECT_TRUE(tlStr->entries.empty());
  EXPECT_TRUE(tlStr->notes.empty());
  // An object with no members is reported as a failure instead.
  fx.srv.Respond("GET", "/torrents/browse/list/query/*", FakeResponse::JSON("{}"));
  EXPECT_EQ(fx.search(NewDupeSearch, m, "TL")->notes, std::vector<std::string>{"skip: TL search failed"});
}

}  // namespace
}  // namespace pomex::trackers::impl::tl
