/*
 * Runs a whole dupe check over HTTP against a loopback site, with PTP answering in two steps and
 * ANT failing. Settings, canned replies and search registrations are put in place first, then one
 * Check call covers both trackers. The summary must show that a failing site neither fails the
 * check nor disturbs the other site's result.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "endpoints/endpoints.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/dupechecking/registry.h"
#include "trackers/dupechecking/service.h"
#include "trackers/dupechecking/test_fixture.h"
#include "trackers/impl/ant/dupe.h"
#include "trackers/impl/commonhttp/search_requests.h"
#include "trackers/impl/ptp/dupe.h"

namespace pomex::trackers::dupechecking {
namespace {

using testing::FakeResponse;
using testing::FakeServer;

using testfixture::film1080;
using testfixture::siteFixture;

// Through the service and the real filter: the release's dupes stay, the near misses go, and a
// failing site ends skipped with its reason.
TEST(APISearchesThroughService, DupesAndNearMisses) {
  siteFixture fx;
  auto& ptp = fx.site("PTP");
  ptp.PTPAPIUser = "u";
  ptp.PTPAPIKey = "k";
  fx.site("ANT").APIKey = "k";
  // One path serves both PTP requests: a query with imdb gets just the group id, and a query
  // without it gets the torrents. The three torrents share title, year and resolution, so the
  // source in the name (BluRay, WEB-DL, REMUX) is what tells them apart.
  fx.srv.Handle("GET", "/torrents.php", [](const testing::RecordedRequest& r) {
    if (!r.QueryValue("imdb").empty()) return FakeResponse::JSON(R"({"GroupId":"1"})");
    return FakeResponse::JSON(R"({"Torrents":[
      {"Id":1,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.BluRay.x264-A"},
      {"Id":2,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.WEB-DL.H264-B"},
      {"Id":3,"Quality":"High Definition","Resolution":"1080p","ReleaseName":"Movie.2020.1080p.BluRay.REMUX-C"}]})");
  });
  fx.srv.Respond("GET", "/api.php", FakeResponse::Text("oops", 500));
  ServiceOptions opts;
  opts.http = std::make_shared<httpclient::Client>();
  opts.bannedSet = true;
  // The searches the trackers' homes register in the program.
  Searches().Register("PTP", impl::ptp::NewDupeSearch);
  Searches().Register("ANT", impl::ant::NewDupeSearch);
  auto svc = NewServiceWithOptions(nullptr, fx.cfg, opts);
  auto sum = svc->Check(Context::Background(), film1080(), {"PTP", "ANT"});
  ASSERT_TRUE(sum.has_value()) << sum.error().Message();
  ASSERT_EQ(sum->Results.size(), 2u);
  // ANT comes first although PTP was asked for first, so these indexes do not follow the request
  // order.
  const auto& ant = sum->Results[0];
  EXPECT_EQ(ant.Tracker, "ANT");
  EXPECT_EQ(ant.Status, "skipped");
  EXPECT_EQ(ant.SkipReason, "ANT search failed");
  const auto& p = sum->Results[1];
  // Raw keeps all three torrents found, while the filter leaves just Id 1.
  EXPECT_EQ(p.Raw.size(), 3u);
  ASSERT_EQ(p.Filtered.size(), 1u);
  EXPECT_EQ(p.Filtered[0].Name, "[1080p] Movie.2020.1080p.BluRay.x264-A");
  EXPECT_TRUE(p.HasDupes);
}

}  // namespace
}  // namespace pomex::trackers::dupechecking
