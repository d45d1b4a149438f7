// The duplicate search of a site that lists pending torrents apart, as the home registers it.
#include <gtest/gtest.h>

#include "trackers/impl/unit3d/home.h"
#include "trackers/trackerdata/test_lookup_home.h"

namespace pomex::trackers::impl::unit3d {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
using trackerdata::LookupTest;

// Initialised before main, so the home is set up before the tests run. The pointer itself is not
// read again.
[[maybe_unused]] ::testing::Environment* const kLookupHome = trackerdata::AddLookupHomeEnvironment(&RegisterHome);

// First both endpoints answer and their entries are merged, then the filter endpoint fails.
TEST_F(LookupTest, SearchWithPendingOnCBR) {
  cfg.Trackers.Trackers["CBR"].AnnounceURL = server.URL("/announce/passkey");
  server.Handle("GET", "/api/torrents/filter", [](const RecordedRequest& r) {
    // The parameters arrive sorted by name although the call gives tmdbId first. Each value gets
    // its own pair, and the blank becomes "+".
    EXPECT_EQ(r.raw_query, "name=a+b&tmdbId=603&tmdbId=604");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    return FakeResponse::JSON(R"({"data":[
      {"id":11,"attributes":{"name":" A ","size":1.5e9,"files":[{"name":"x"},{"name":" "}],"trumpable":true,
       "details_link":"d","download_link":"l","flags":[" f "]}},
      {"id":"12","attributes":{"name":"B","size":-1}},
      {"id":13,"attributes":{"name":"C","size":"big"}}]})");
  });
  // Only "P" has a tmdb_id that was asked for, so "Q" is dropped: three filter entries and one
  // pending make four.
  server.Respond("GET", "/api/torrents/pending",
                 FakeResponse::JSON(R"({"data":[{"id":1,"tmdb_id":603,"name":"P"},{"id":2,"tmdb_id":9,"name":"Q"}]})"));
  auto got = client().SearchTorrents(ctx, "cbr", {{"tmdbId", {"603", "604"}}, {"name", {"a b"}}}, false);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->entries.size(), 4u);
  const api::DupeEntry& a = got->entries[0];
  EXPECT_EQ(a.Name, "A");
  EXPECT_EQ(a.SizeBytes, 1500000000);
  EXPECT_TRUE(a.SizeKnown);
  // The count includes the file with the blank name, while the list of names leaves it out.
  EXPECT_EQ(a.FileCount, 2);
  EXPECT_EQ(a.Files, std::vector<std::string>{"x"});
  EXPECT_EQ(a.Flags, std::vector<std::string>{" f "});
  EXPECT_EQ(a.ID, "11");
  // A size of -1 is treated as unknown; a size that is not a number is kept as text.
  EXPECT_FALSE(got->entries[1].SizeKnown);
  EXPECT_EQ(got->entries[2].SizeText, "big");
  EXPECT_EQ(got->entries[3].Name, "P");
  EXPECT_EQ(got->entries[3].Link, server.BaseURL() + "/torrents/pending");

  server.Respond("GET", "/api/torrents/filter", FakeResponse::Text("no", 500));
  // Resets the count, so the one request expected below is the failed filter call.
  server.ClearRequests();
  auto refused = client().SearchTorrents(ctx, "CBR", {}, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "CBR search failed (status=500)");
  EXPECT_EQ(server.RequestCount(), 1u);  // the pending endpoint is not asked
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d
