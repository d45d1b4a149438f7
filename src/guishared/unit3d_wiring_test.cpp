// The program's own tracker service, built by the real wiring, uploads to a loopback UNIT3D
// site, and the additional rule sets are installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/test_fakes.h"
#include "guishared/wiring.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "trackers/rules.h"

namespace pomex::guishared {
namespace {

TEST(Unit3DWiringTest, TheRealCoreUploadsToAUnit3DSite) {
  pomex::testing::TempDataRoot root;
  pomex::testing::FakeServer site;
  site.Respond("POST", "/api/torrents/upload",
               pomex::testing::FakeResponse::JSON(R"({"success":true,"data":"https://x.example/torrent/download/9.ab"})"));
  config::Config cfg = core::testfakes::ValidSettings(root.Root());
  // The release has no screenshots; these tests are about the upload's wiring.
  cfg.ScreenshotHandling.MinSuccessfulUploads = 0;
  cfg.Trackers.Trackers["BLU"].URL = site.BaseURL();
  cfg.Trackers.Trackers["BLU"].APIKey = "blu-key-0123456789abcdef0123456789abcdef";
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(cfg);
  opts.Factory = NewServiceFactory();
  opts.SkipCookieMigration = true;
  auto c = core::NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(c) << c.error().Message();
  // Installed with the program's services: ULCX has rules of its own.
  EXPECT_TRUE(trackers::RulesFor("ulcx").has_value());

  pomex::testing::TempDir media;
  api::PreparedMetadata m;
  m.SourcePath = media.WriteFile("Film.2001.mkv", "video").string();
  m.TorrentPath = media.WriteFile("Film.2001.torrent", "d4:infod4:name4:filmee").string();
  m.DarodIrarTextPath = media.WriteFile("Film.2001.txt", "General\n").string();
  m.ReleaseName = "Film 2001 1080p WEB-DL H 264";
  m.ValidDarodIrarSettings = true;
  m.Trackers = {"blu"};
  auto up = (*c)->services().Trackers->Upload(Context::Background(), m);
  ASSERT_TRUE(up) << up.error().Message();
  ASSERT_EQ(up->UploadedTorrents.size(), 1u);
  EXPECT_EQ(up->UploadedTorrents[0].TorrentID, "9");
  auto req = site.LastRequest();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->Header("Authorization"), "Bearer blu-key-0123456789abcdef0123456789abcdef");
  ASSERT_NE(req->Part("name"), nullptr);
  EXPECT_EQ(req->Part("name")->content, "Film 2001 1080p WEB-DL H 264");
  ASSERT_NE(req->Part("torrent"), nullptr);
  auto rows = (*c)->repository()->ListUploadHistoryByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Status, "uploaded");
  EXPECT_TRUE((*c)->Close());
}

// Uploads to several sites run side by side, as many at once as max_concurrent_tracker_uploads
// allows: the site holds each upload until two are in flight.
TEST(Unit3DWiringTest, UploadsToSeveralSitesRunTwoAtATime) {
  pomex::testing::TempDataRoot root;
  pomex::testing::FakeServer site;
  std::mutex mu;
  std::condition_variable cv;
  int inFlight = 0, maxInFlight = 0, arrived = 0;
  site.Handle("POST", "/api/torrents/upload", [&](const pomex::testing::RecordedRequest&) {
    std::unique_lock lock(mu);
    maxInFlight = std::max(maxInFlight, ++inFlight);
    // Uploads leave in pairs. A serial pool never brings the second of a pair while the first
    // waits: the wait runs out and the count shows it.
    int pairEnd = (++arrived + 1) / 2 * 2;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= pairEnd; });
    --inFlight;
    return pomex::testing::FakeResponse::JSON(R"({"success":true,"data":"https://x.example/torrent/download/9.ab"})");
  });
  config::Config cfg = core::testfakes::ValidSettings(root.Root());
  cfg.ScreenshotHandling.MinSuccessfulUploads = 0;
  cfg.PostUpload.MaxConcurrentTrackers = 2;
  const std::vector<std::string> ids = {"AITHER", "BLU", "LST", "OE"};
  for (const std::string& id : ids) {
    cfg.Trackers.Trackers[id].URL = site.BaseURL();
    cfg.Trackers.Trackers[id].APIKey = id + "-key-0123456789abcdef0123456789abcdef";
  }
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(cfg);
  opts.Factory = NewServiceFactory();
  opts.SkipCookieMigration = true;
  auto c = core::NewWithContext(Context::Background(), opts);
  ASSERT_TRUE(c) << c.error().Message();

  pomex::testing::TempDir media;
  api::PreparedMetadata m;
  m.SourcePath = media.WriteFile("Film.2001.mkv", "video").string();
  m.TorrentPath = media.WriteFile("Film.2001.torrent", "d4:infod4:name4:filmee").string();
  m.DarodIrarTextPath = media.WriteFile("Film.2001.txt", "General\n").string();
  m.ReleaseName = "Film 2001 1080p WEB-DL H 264";
  m.ValidDarodIrarSettings = true;
  m.Trackers = ids;
  auto up = (*c)->services().Trackers->Upload(Context::Background(), m);
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_EQ(up->Uploaded, 4);
  EXPECT_EQ(maxInFlight, 2);
  EXPECT_TRUE((*c)->Close());
}

}  // namespace
}  // namespace pomex::guishared
