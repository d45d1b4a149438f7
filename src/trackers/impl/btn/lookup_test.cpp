// The site's lookup as the tracker-data client asks it.
#include "trackers/impl/btn/lookup.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "trackers/impl/btn/home.h"
#include "trackers/trackerdata/test_lookup_home.h"

namespace pomex::trackers::impl::btn {
namespace {

using pomex::testing::FakeResponse;
using pomex::testing::RecordedRequest;
using trackerdata::LookupTest;

// Set up during static initialisation, before a test body runs. The pointer itself is never read;
// it gives the call a place at namespace scope.
[[maybe_unused]] ::testing::Environment* const kLookupHome = trackerdata::AddLookupHomeEnvironment(&RegisterHome);

TEST_F(LookupTest, ReadsTheFirstTorrent) {
  cfg.Metadata.BTNAPI = "btn-token-that-is-long-enough";
  server.Handle("POST", "/", [](const RecordedRequest& r) {
    EXPECT_TRUE(strings::Contains(r.body, "\"getTorrentsSearch\"")) << r.body;
    return FakeResponse::JSON(R"({"result":{"torrents":{"5":{"ImdbID":"0133093","TvdbID":"81189"}}}})");
  });
  api::PreparedMetadata file;
  file.FileList = {"f.mkv"};
  // The id goes in with blanks around it, and the reply carries its numbers as quoted text:
  // "0133093" has to come back as the integer 133093, without the leading zero.
  auto btn = client("BTN", "/").Lookup(ctx, "BTN", " 5 ", file, "", false, false);
  ASSERT_TRUE(btn) << btn.error().Message();
  EXPECT_EQ(btn->IMDBID, 133093);
  EXPECT_EQ(btn->TVDBID, 81189);
}

TEST_F(LookupTest, RefusalsAnswerWithNothingAndFailuresHideTheToken) {
  const std::string token = "btn-token-that-is-long-enough";
  cfg.Metadata.BTNAPI = token;
  api::PreparedMetadata file;
  server.Respond("POST", "/", FakeResponse::JSON(R"({"error":{"code":-32001,"message":"Invalid API Key"}})"));
  // A refusal is a successful result that holds no data. Dereferencing the result here relies on
  // that.
  EXPECT_FALSE(client("BTN", "/").Lookup(ctx, "BTN", "5", file, "", false, false)->HasData());
  server.Respond("POST", "/", FakeResponse::JSON(R"({"result":{"torrents":{}}})", 502));
  // The status outweighs the body: a 502 gives no data even though its JSON is well formed.
  EXPECT_FALSE(client("BTN", "/").Lookup(ctx, "BTN", "5", file, "", false, false)->HasData());
  // A reply that echoes the token back in a broken document.
  server.Respond("POST", "/", FakeResponse::JSON("{\"result\": " + token));
  auto broken = client("BTN", "/").Lookup(ctx, "BTN", "5", file, "", false, false);
  // Unlike the two refusals above, a body that cannot be parsed is an error.
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("trackerdata: btn decode: ", 0), 0u) << broken.error().Message();
  // The decode error must not quote the reply, because the reply contains the token.
  EXPECT_EQ(broken.error().Message().find(token), std::string::npos) << broken.error().Message();
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
