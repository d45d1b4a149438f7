// The site's lookup as the tracker-data client asks it.
#include "trackers/impl/bhd/lookup.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/strings.h"
#include "trackers/impl/bhd/home.h"
#include "trackers/trackerdata/test_lookup_home.h"

namespace pomex::trackers::impl::bhd {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
using trackerdata::LookupTest;

[[maybe_unused]] ::testing::Environment* const kLookupHome = trackerdata::AddLookupHomeEnvironment(&RegisterHome);

// Runs a search by folder name that needs a second request for the description, then a failing
// lookup whose error text must mask the key.
TEST_F(LookupTest, KeepsItsKeyOutOfEveryMessage) {
  const std::string key = "bhvRybEaaGkiHbuLugJvweto62";  // the redaction library would miss it
  cfg.Trackers.Trackers["BHD"].APIKey = key;
  cfg.Trackers.Trackers["BHD"].BhdRSSKey = "rssKeyAlsoLongEnough12345";
  std::atomic<int> calls = 0;
  server.Handle("POST", "/api/torrents/" + key, [&](const RecordedRequest& r) {
    ++calls;
    // Both requests go to the same address, so the body tells them apart: the quoted word
    // "description" appears there as the action of the second one.
    if (strings::Contains(r.body, "\"description\"")) {
      return FakeResponse::JSON(R"({"status_code":1,"success":true,"result":"the text"})");
    }
    // The folder name comes from the last part of SourcePath, although that path ends in a slash.
    EXPECT_TRUE(strings::Contains(r.body, "\"folder_name\":\"Release.Name\"")) << r.body;
    return FakeResponse::JSON(R"({"status_code":1,"success":true,"results":[{"id":77,"imdb_id":"tt0133093",
      "tmdb_id":"movie/603","description":"1"}]})");
  });
  api::PreparedMetadata meta;
  meta.SourcePath = "/data/Release.Name/";
  // The blank torrent id selects the search, and the result's id 77 must then come from the
  // answer.
  auto got = client("BHD", "/api/torrents/").Lookup(ctx, "bhd", "", meta, "", false, false);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->IMDBID, 133093);
  EXPECT_EQ(got->TMDBID, 603);
  EXPECT_EQ(got->Category, "MOVIE");
  EXPECT_EQ(got->Description, "the text");
  EXPECT_EQ(got->TrackerID, "77");
  // One search and one description request, since the search answered "1".
  EXPECT_EQ(calls.load(), 2);

  // With the server stopped the request itself fails, which is the case where an error could quote
  // the address and the key in its path.
  server.Stop();
  auto failed = client("BHD", "/api/torrents/").Lookup(ctx, "BHD", "5", meta, "", true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("trackerdata: bhd request: ", 0), 0u);
  EXPECT_EQ(failed.error().Message().find(key), std::string::npos) << failed.error().Message();
  EXPECT_NE(failed.error().Message().find("[REDACTED]"), std::string::npos) << failed.error().Message();
}

}  // namespace
}  // namespace pomex::trackers::impl::bhd
