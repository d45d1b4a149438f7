/*
 * Runs the NBL search against a fake site, first with a good reply and then with a failing one. It
 * checks the entries built from the reply as well as the exact body of the request.
 */
#include "trackers/impl/nbl/dupe.h"

#include <gtest/gtest.h>

#include "trackers/dupechecking/test_fixture.h"

namespace pomex::trackers::impl::nbl {
namespace {

using dupechecking::testfixture::film1080;
using dupechecking::testfixture::names;
using dupechecking::testfixture::siteFixture;
using pomex::testing::FakeResponse;

TEST(NBLSearch, FilesAndLinks) {
  siteFixture fx;
  fx.site("NBL").APIKey = "n";
  fx.srv.Respond("POST", "/api.php", FakeResponse::JSON(R"({"result":{"items":[
    {"rls_name":"Show.S01E01","group_id":"3","file_list":["a.mkv","","b.nfo"],"download":"d"}]}})"));
  // Both ids are set, so the body below also shows that the TVmaze id keeps the IMDb id out of the
  // search.
  api::PreparedMetadata tv;
  tv.ExternalIDs.TVmazeID = 12;
  tv.ExternalIDs.IMDBID = 5;
  auto n = fx.search(NewDupeSearch, tv, "NBL");
  ASSERT_TRUE(n.has_value());
  ASSERT_EQ(n->entries.size(), 1u);
  EXPECT_EQ(n->entries[0].FileCount, 3);
  EXPECT_EQ(n->entries[0].Files, (std::vector<std::string>{"a.mkv", "b.nfo"}));
  EXPECT_EQ(n->entries[0].Link, fx.srv.URL("/torrents.php?id=3"));
  // One JSON-RPC call, its id a number.
  EXPECT_EQ(fx.srv.Requests().back().body,
            R"({"id":1,"jsonrpc":"2.0","method":"getTorrents","params":["n",{"tvmaze":12}]})");
  auto body = json::Parse(fx.srv.Requests().back().body).value();
  EXPECT_EQ(body["params"][1], (json::Value{{"tvmaze", 12}}));

  // The second reply takes over the same route; its failure still yields a result, which holds the
  // skip note.
  fx.srv.Respond("POST", "/api.php", FakeResponse::JSON("{}", 502));
  EXPECT_EQ(fx.search(NewDupeSearch, tv, "NBL")->notes, std::vector<std::string>{"skip: NBL search failed"});
}

}  // namespace
}  // namespace pomex::trackers::impl::nbl
