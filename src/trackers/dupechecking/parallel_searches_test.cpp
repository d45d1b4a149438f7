#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "testing/fake_server.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/dupechecking/service.h"
#include "trackers/dupechecking/test_fixture.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/dc/dupe.h"
#include "trackers/impl/gpw/dupe.h"
#include "trackers/impl/spd/dupe.h"
#include "trackers/impl/tl/dupe.h"

namespace pomex::trackers::dupechecking {
namespace {

using testing::FakeResponse;

// Four real searches against one loopback site: each reply waits until all four requests are in,
// so the check only ends quickly when the four searches overlap; the recorded peak shows it.
TEST(SearchesInParallel, FourSitesOverlap) {
  testfixture::siteFixture fx;
  fx.site("DC").APIKey = "d";
  fx.site("SPD").APIKey = "s";
  fx.site("TL").Passkey = "t";
  fx.site("GPW").APIKey = "g";
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0, peak = 0;
  auto gate = [&](std::string body) {
    return [&, body](const testing::RecordedRequest&) {
      std::unique_lock lock(mu);
      peak = std::max(peak, ++inFlight);
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return peak >= 4; });
      --inFlight;
      return FakeResponse::JSON(body);
    };
  };
  fx.srv.Handle("GET", "/api/v1/torrents", gate(R"([{"id":1,"name":"Movie.2020.1080p.BluRay.x264-A"}])"));
  fx.srv.Handle("GET", "/api/torrent", gate(R"([{"id":2,"name":"Movie.2020.720p.BluRay.x264-B"}])"));
  fx.srv.Handle("GET", "/torrents/browse/list/query/*", gate(R"({"torrentList":[]})"));
  fx.srv.Handle("GET", "/api.php", gate(R"({"status":200,"response":[]})"));
  ServiceOptions opts;
  opts.bannedSet = true;
  opts.http = std::make_shared<httpclient::Client>();
  // The searches the trackers' homes register in the program.
  Searches().Register("DC", impl::dc::NewDupeSearch);
  Searches().Register("SPD", impl::spd::NewDupeSearch);
  Searches().Register("TL", impl::tl::NewDupeSearch);
  Searches().Register("GPW", impl::gpw::NewDupeSearch);
  auto svc = NewServiceWithOptions(nullptr, fx.cfg, opts);
  api::PreparedMetadata m;
  m.SourcePath = "/m/Movie.2020.1080p.BluRay.x264-GRP.mkv";
  m.ReleaseName = "Movie 2020 1080p BluRay x264-GRP";
  m.Release.Resolution = "1080p";
  m.Release.Title = "Movie";
  m.ExternalIDs.IMDBID = 9;
  auto sum = svc->Check(Context::Background(), m, {"DC", "SPD", "TL", "GPW"});
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(peak, 4);
  ASSERT_EQ(sum->Results.size(), 4u);
  EXPECT_EQ(sum->Results[0].Tracker, "DC");
  EXPECT_TRUE(sum->Results[0].HasDupes);
  const auto& spd = sum->Results[2];
  EXPECT_EQ(spd.Tracker, "SPD");
  EXPECT_EQ(spd.Raw.size(), 1u);
  EXPECT_FALSE(spd.HasDupes);  // the 720p near miss is filtered out
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
