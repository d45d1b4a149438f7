// The analyser's one call on the test kit's Blu-ray folder: narrowing to one playlist, the
// order of the progress events, the result records and the failures before any scan.
#include "bdinfo/bdinfo.h"

#include <gtest/gtest.h>

#include <mutex>

#include "testing/bluray_disc.h"
#include "testing/temp_dir.h"

namespace pomex::bdinfo {
namespace {

// The disc folder is built once for the suite and shared, so a test must not change the files in
// it. Its name, MOVIE, comes back as the volume label and inside the default report name.
class AnalyserRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new pomex::testing::TempDir();
    pomex::testing::WriteTestBlurayFolder(dir_->Path() / "MOVIE");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Gives a fresh object on each call, so one test's changes to the settings cannot reach the
  // other.
  static Options options() {
    Options o;
    o.Path = (dir_->Path() / "MOVIE").string();
    o.Settings = DefaultSettings("/reports");
    return o;
  }
  static pomex::testing::TempDir* dir_;
};
pomex::testing::TempDir* AnalyserRun::dir_ = nullptr;

TEST_F(AnalyserRun, WholeDiscEventsAndRecords) {
  Options o = options();
  std::mutex mu;
  std::vector<ProgressEvent> events;
  // The handler takes a lock because BDROM::ScanWithProgress sends progress from its worker
  // threads.
  o.OnProgress = [&](const ProgressEvent& e) {
    std::lock_guard lock(mu);
    events.push_back(e);
  };
  auto r = bdinfo::Run(Context::Background(), o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->ReportPath, "/reports/BDInfo_MOVIE.txt");
  EXPECT_EQ(r->Disc.VolumeLabel, "MOVIE");
  EXPECT_TRUE(r->Scan.ScanError.empty());
  EXPECT_TRUE(r->Scan.FileErrors.empty());
  ASSERT_EQ(r->Playlists.size(), 2u);
  // Both playlists are in the result, though the report shows only the valid one.
  EXPECT_EQ(r->Playlists[0].Name, "00000.MPLS");
  EXPECT_TRUE(r->Playlists[0].IsValid);
  EXPECT_NEAR(r->Playlists[0].LengthSeconds, 24, 0.001);
  // The rate is bits over seconds with the fraction cut off: 3,000,000 bytes in 24 seconds would
  // give 1,000,000.
  EXPECT_EQ(r->Playlists[0].TotalBitrateBps,
            uint64_t(double(r->Playlists[0].SizeBytes) * 8 / r->Playlists[0].LengthSeconds));
  EXPECT_EQ(r->Playlists[1].Name, "00001.MPLS");
  EXPECT_FALSE(r->Playlists[1].IsValid);
  EXPECT_NE(r->ReportText.find("PLAYLIST: 00000.MPLS"), std::string::npos);
  EXPECT_EQ(r->ReportText.find("PLAYLIST: 00001.MPLS"), std::string::npos);

  std::vector<std::string> own;
  for (const auto& e : events) {
    EXPECT_EQ(e.Path, o.Path);
    // How many events these stages send depends on the scan, so they are left out of the exact
    // comparison. A plain "complete" is not filtered and would fail it.
    if (e.Stage == "initialize" || e.Stage == "clipinfo" || e.Stage == "playlist" || e.Stage == "stream") continue;
    own.push_back(e.Stage);
  }
  EXPECT_EQ(own, (std::vector<std::string>{"starting", "discovered", "scanning", "scan_complete", "rendering_report",
                                           "done"}));
  // Index 1 is "discovered" only if no scan stage reports before it, which this access also
  // checks.
  EXPECT_EQ(events[1].Playlists, 2);
  EXPECT_EQ(events[1].ClipInfos, 1);
  EXPECT_EQ(events[1].Streams, 1);
  EXPECT_GT(events.back().Elapsed.count(), 0);
  const auto stream =
      std::find_if(events.begin(), events.end(), [](const ProgressEvent& e) { return e.Stage == "stream"; });
  ASSERT_NE(stream, events.end());
  EXPECT_EQ(stream->Total, 1);
}

TEST_F(AnalyserRun, OnePlaylistAndFailures) {
  Options o = options();
  o.Settings.PlaylistOnly = "00001.MPLS";
  o.ReportPath = "/elsewhere/r.txt";
  // Starting at -1 tells a missing event from one that counted no playlists.
  int discovered = -1;
  o.OnProgress = [&](const ProgressEvent& e) {
    if (e.Stage == "discovered") discovered = e.Playlists;
  };
  auto one = bdinfo::Run(Context::Background(), o);
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(discovered, 1);
  EXPECT_EQ(one->ReportPath, "/elsewhere/r.txt");
  ASSERT_EQ(one->Playlists.size(), 1u);
  EXPECT_EQ(one->Playlists[0].Name, "00001.MPLS");

  // PlaylistOnly is compared with the upper-case names exactly, so another letter case finds
  // nothing.
  o.Settings.PlaylistOnly = "00001.mpls";
  auto caseDiffers = bdinfo::Run(Context::Background(), o);
  ASSERT_FALSE(caseDiffers);
  EXPECT_EQ(caseDiffers.error().Message(), "playlist not found: 00001.mpls");

  Options noPath;
  auto empty = bdinfo::Run(Context::Background(), noPath);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "path is required");

  // The options still hold the playlist name that was just refused, so this also shows that
  // cancellation is noticed before the playlist is looked up.
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  bool called = false;
  o.OnProgress = [&](const ProgressEvent&) { called = true; };
  auto cancelled = bdinfo::Run(ctx, o);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), ErrCanceled);
  EXPECT_FALSE(called);

  Options missing = options();
  missing.Path = (dir_->Path() / "nothing").string();
  EXPECT_FALSE(bdinfo::Run(Context::Background(), missing));
}

}  // namespace
}  // namespace pomex::bdinfo
