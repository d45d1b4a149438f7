// The site's lookup as the tracker-data client asks it.
#include "trackers/impl/hdb/lookup.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "trackers/impl/hdb/home.h"
#include "trackers/trackerdata/test_lookup_home.h"

namespace pomex::trackers::impl::hdb {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
using trackerdata::LookupTest;

// Registers HDB's home for these tests, so the client finds its lookup and description cleaner
// under "HDB".
[[maybe_unused]] ::testing::Environment* const kLookupHome = trackerdata::AddLookupHomeEnvironment(&RegisterHome);

// With no torrent id given, the lookup has to ask by file name, and the handler checks the raw
// request body for it.
TEST_F(LookupTest, FindsAFileInTheTorrent) {
  cfg.Trackers.Trackers["HDB"].Username = "u";
  cfg.Trackers.Trackers["HDB"].Passkey = "pk";
  server.Handle("POST", "/api/hdb", [](const RecordedRequest& r) {
    EXPECT_TRUE(strings::Contains(r.body, "\"file_in_torrent\":\"f.mkv\"")) << r.body;
    // The id is a number in the answer but comes back as the text "123".
    return FakeResponse::JSON(
        R"({"status":0,"data":[{"id":123,"hash":"H","imdb":{"id":9},"tvdb":{"id":8},"descr":"d"}]})");
  });
  api::PreparedMetadata file;
  file.FileList = {"f.mkv"};
  trackerdata::Client c = client("HDB", "/api/hdb");
  auto hdb = c.Lookup(ctx, "HDB", "", file, "f.mkv", false, false);
  ASSERT_TRUE(hdb) << hdb.error().Message();
  EXPECT_EQ(hdb->TrackerID, "123");
  EXPECT_EQ(hdb->IMDBID, 9);
  EXPECT_EQ(hdb->InfoHash, "H");
  EXPECT_EQ(hdb->Description, "d");
  // Refusing statuses answer with nothing.
  server.Respond("POST", "/api/hdb", FakeResponse::Text("down", 503));
  // A 503 is a successful lookup without data. The empty file name does no harm here because the
  // torrent id is given.
  EXPECT_FALSE(c.Lookup(ctx, "HDB", "1", file, "", false, false)->HasData());
  server.Respond("POST", "/api/hdb", FakeResponse::JSON("[1]"));
  // An array instead of an object is an error. rfind from position 0 returning 0 means the message
  // starts with this prefix, so the rest of its wording is left open.
  EXPECT_EQ(c.Lookup(ctx, "HDB", "1", file, "", false, false).error().Message().rfind("trackerdata: hdb decode: ", 0),
            0u);
}

TEST_F(LookupTest, AnswersAreCapped) {
  cfg.Trackers.Trackers["HDB"].Username = "u";
  cfg.Trackers.Trackers["HDB"].Passkey = "pk";
  // The padding alone is as long as the limit, so the JSON around it pushes the answer over.
  server.Respond("POST", "/api/hdb",
                 FakeResponse::JSON("{\"status\":0,\"pad\":\"" +
                                    std::string(trackerdata::kMaxTrackerAPIResponseBytes, 'x') + "\"}"));
  api::PreparedMetadata file;
  auto got = client("HDB", "/api/hdb").Lookup(ctx, "HDB", "1", file, "", false, false);
  ASSERT_FALSE(got);
  // 8388608 bytes is 8 MiB. The whole message is compared, so changing the limit means changing
  // this text.
  EXPECT_EQ(got.error().Message(), "trackerdata: hdb request: response exceeds 8388608 bytes");
}

}  // namespace
}  // namespace pomex::trackers::impl::hdb
