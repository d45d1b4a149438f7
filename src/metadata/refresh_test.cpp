// The media-details step, the refresh of a prepared record and the tracker rules step against a
// real database.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "metadata/media_details.h"
#include "metadata/rules_step.h"
#include "metadata/service_for_test.h"
#include "paths/dataroot.h"
#include "paths/release.h"

namespace pomex::metadata {
namespace {

// Refreshes a remux and then an encode from the same record. The source name says DV.HDR while the
// tags and the stored mark say HDR, so the result shows which of them was used.
TEST(RefreshTest, ClearsOldMarksAndRenames) {
  testsupport::DataRoot root;
  auto svc = testsupport::NewTestService(root, nullptr);
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2019.2160p.BluRay.DV.HDR.x265-GRP.mkv";
  m.Release.Category = "MOVIE";
  m.Release.Title = "Film";
  m.Release.Year = 2019;
  m.Release.HDR = {"HDR"};
  m.HDR = "HDR";
  m.Tag = "-GRP";
  m.Type = "REMUX";
  m.VideoCodec = "HEVC";
  m.Source = "BluRay";
  // The three trackers cover the ways a block can end: A holds only a reason that is lifted, B
  // keeps dupe once claim is gone, and C has no reason at all. A tracker left without reasons must
  // drop out of the map.
  m.BlockedTrackers = {{"A", {"audio"}}, {"B", {"claim", "dupe"}}, {"C", {}}};
  m.TrackerRuleFailures = {{"B", {api::RuleFailure{"claim_active", "claimed", ""}}}};
  auto got = svc->RefreshPreparedMetadata(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->BlockedTrackers, (blockMap{{"B", {"dupe"}}}));
  EXPECT_TRUE(got->TrackerRuleFailures.empty());
  EXPECT_EQ(got->HDR, "DV HDR") << "the mark of the tags gives way to the name's own";
  EXPECT_TRUE(got->ValidDarodIrarSettings) << "a remux carries no encode settings";
  // The record has no resolution or audio set, so the name goes from the year straight to the
  // source. The 2160p in the path does not get into it.
  EXPECT_EQ(got->ReleaseName, "Film 2019 BluRay REMUX DV HDR HEVC-GRP");

  // Release.HDR still says HDR, so the new mark no longer equals the tags. That difference is what
  // keeps it, although the source name would give DV HDR.
  m.HDR = "HDR10+";
  m.Type = "ENCODE";
  got = svc->RefreshPreparedMetadata(Context::Background(), m);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->HDR, "HDR10+") << "a mark that differs from the tags' is kept";
  EXPECT_FALSE(got->ValidDarodIrarSettings);
}

// Runs the rules step for one tracker with rules and one unknown name, then compares the returned
// record with the rows in the database. The tracker is given as aither, and its failures are
// looked up and stored under AITHER.
TEST(TrackerRulesStepTest, StoresEvaluatedFailures) {
  testsupport::DataRoot root;
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2019.1080p.BluRay.x264-GRP.mkv";
  m.Trackers = {"aither", "NOPE"};
  m.Type = "ENCODE";
  m.ValidDarodIrarSettings = false;
  // The failure put in beforehand for NOPE shows two things: the step leaves it in the record, and
  // it writes no row for it, since the stored rows must all be AITHER's.
  m.TrackerRuleFailures = {{"NOPE", {api::RuleFailure{"r", "kept", ""}}}};
  auto got = applyTrackerRules(Context::Background(), root.cfg(), nullptr, root.repo().get(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->TrackerRuleFailures.count("NOPE"), 1u) << "an unknown tracker is not evaluated";
  auto stored = root.repo()->ListTrackerRuleFailuresByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored);
  auto it = got->TrackerRuleFailures.find("AITHER");
  size_t inRecord = it == got->TrackerRuleFailures.end() ? 0 : it->second.size();
  EXPECT_EQ(stored->size(), inRecord);
  EXPECT_GT(inRecord, 0u) << "a record without ids or a name breaks AITHER's rules";
  for (const auto& row : *stored) {
    EXPECT_EQ(row.Tracker, "AITHER");
    EXPECT_TRUE(row.Severity == "warning" || row.Severity == "blocking") << row.Severity;
  }
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto stopped = applyTrackerRules(ctx, root.cfg(), nullptr, root.repo().get(), m);
  ASSERT_FALSE(stopped);
  EXPECT_NE(stopped.error().Message().find("context canceled"), std::string::npos);
  EXPECT_FALSE(persistRuleFailures(Context::Background(), root.repo().get(), " ", "AITHER", {}));
}

}  // namespace
}  // namespace pomex::metadata

namespace pomex::metadata {
namespace {

// The step on records without a report, and on a Blu-ray folder with a saved summary.
TEST(MediaDetailsStepTest, WithoutReportAndBluray) {
  testsupport::DataRoot root;
  auto svc = testsupport::NewTestService(root, nullptr);
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2019.1080p.BluRay.x264-GRP.mkv";
  m.Release = ParseReleaseInfo(m.SourcePath);
  // Both fields start with values the step must not pass through: 7 comes back as 1, and WebDV
  // comes back false because no override asks for it.
  m.StreamOptimized = 7;
  m.WebDV = true;
  auto got = svc->ApplyMediaDetails(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Container, "mkv");
  EXPECT_EQ(got->Audio, "");
  EXPECT_TRUE(got->AudioLanguages.empty());
  EXPECT_EQ(got->StreamOptimized, 1);
  EXPECT_FALSE(got->WebDV) << "only the override sets it";
  EXPECT_EQ(got->Type, "ENCODE");
  // The same record with overrides: a value of false has to count as a choice, so StreamOptimized
  // goes from 1 to 0.
  m.MetadataOverrides.StreamOptimized = false;
  m.MetadataOverrides.WebDV = true;
  got = svc->ApplyMediaDetails(Context::Background(), m);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->StreamOptimized, 0);
  EXPECT_TRUE(got->WebDV);

  api::PreparedMetadata disc;
  disc.SourcePath = (root.root() / "Film.2019.2160p.UHD.BluRay").string();
  disc.DiscType = "bdmv";
  disc.Release = ParseReleaseInfo(disc.SourcePath);
  disc.Tag = "-GRP";
  // The playlist is chosen as 00800.mpls while the summary below is saved for 00800.MPLS, so the
  // step has to reach the same file from either spelling.
  disc.SelectedBDMVPlaylists.emplace_back().File = "00800.mpls";
  auto tmp = paths::Subdir(root.cfg().MainSettings.DBPath, paths::kTmpFolderName);
  ASSERT_TRUE(tmp);
  // The folder depends on the record's path, so SourcePath has to be set before this call, and the
  // summary has to be in place before the step runs.
  auto work = paths::ReleaseTempDir(*tmp, disc.SourcePath, disc);
  ASSERT_TRUE(work);
  // The stream is a temporary, so it closes and writes out its text at the end of this statement,
  // before the step reads the file. The summary lists two video layers, HDR10 at 2160p and Dolby
  // Vision at 1080p, which together give the mark DV HDR.
  std::ofstream(paths::BDMVSummaryPath(work->Path, "00800.MPLS"))
      << "QUICK SUMMARY:\n\nDisc Title: Film\nDisc Label: THE.FILM.USA\nPlaylist: 00800.MPLS\n"
         "Video: MPEG-H HEVC Video/58000 kbps/ 2160p /23.976 fps/16:9/Main 10 @ Level 5.1 @ High/10 bits/HDR10/BT.2020\n"
         "Video: MPEG-H HEVC Video/7000 kbps/ 1080p /23.976 fps/16:9/Main 10 @ Level 5.1 @ High/10 bits/Dolby Vision/BT.2020\n"
         "* Audio: English / Dolby TrueHD/Atmos Audio / 7.1 / 48 kHz / 4608 kbps / 24-bit (AC3 Embedded: 5.1)\n";
  got = svc->ApplyMediaDetails(Context::Background(), disc);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Container, "m2ts");
  EXPECT_EQ(got->Audio, "TrueHD 7.1 Atmos");
  EXPECT_EQ(got->Type, "DISC");
  EXPECT_EQ(got->Source, "Blu-ray");
  EXPECT_EQ(got->HDR, "DV HDR");
  EXPECT_EQ(got->Region, "USA") << "THE is a word of the label, not a region";
  EXPECT_EQ(got->VideoCodec, "HEVC");
  EXPECT_EQ(got->UHD, "UHD");
  EXPECT_TRUE(got->ValidDarodIrarSettings);
  EXPECT_EQ(got->ReleaseName, "Film 2019 2160p USA UHD Blu-ray DV HDR HEVC TrueHD 7.1 Atmos-GRP");

  // A disc image whose name and media report give no resolution: the summary's picture does.
  api::PreparedMetadata image;
  image.SourcePath = (root.root() / "Film.2019.BluRay-GRP.iso").string();
  image.DiscType = "BDMV";
  image.Release = ParseReleaseInfo(image.SourcePath);
  image.Tag = "-GRP";
  image.SelectedBDMVPlaylists.emplace_back().File = "00000.mpls";
  auto imageWork = paths::ReleaseTempDir(*tmp, image.SourcePath, image);
  ASSERT_TRUE(imageWork);
  std::ofstream(paths::BDMVSummaryPath(imageWork->Path, "00000.MPLS"))
      << "Disc Title: Film\nPlaylist: 00000.MPLS\n"
         "Video: MPEG-4 AVC Video / 13002 kbps / 1080p / 23.976 fps / 16:9 / High Profile 4.1\n"
         "Audio: English / Dolby Digital Audio / 5.1 / 48 kHz / 448 kbps / DN -31dB\n";
  got = svc->ApplyMediaDetails(Context::Background(), image);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Release.Resolution, "1080p");
  EXPECT_EQ(got->ReleaseName, "Film 2019 1080p Blu-ray AVC DD 5.1-GRP");
}

}  // namespace
}  // namespace pomex::metadata

namespace pomex::metadata {
namespace {

// A DVD's measurement is stored, and its VOB report wins over the main report.
TEST(MediaDetailsStepTest, DVDIsMeasuredAndStored) {
  testsupport::DataRoot root;
  auto svc = testsupport::NewTestService(root, nullptr);
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2001.PAL.DVD9";
  m.DiscType = "DVD";
  m.Release = ParseReleaseInfo(m.SourcePath);
  // A resolution that is wrong on purpose: the report measures 576 interlaced lines, so the step
  // must replace 1080p with 576i in the record and in the stored row.
  m.Release.Resolution = "1080p";
  m.DVDIFOPath = "/r/Film.2001.PAL.DVD9/VIDEO_TS/VTS_01_0.IFO";
  m.DVDVOBDarodIrarJSON =
      R"({"media":{"track":[{"@type":"Video","Width":"720","Height":"576","FrameRate":"25.000","ScanType":"Interlaced"}]}})";
  // The padding shows that the text is trimmed before it is stored.
  m.DVDVOBDarodIrarText = "  raw vob text  ";
  auto got = svc->ApplyMediaDetails(Context::Background(), m);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Container, "vob");
  EXPECT_EQ(got->Release.Resolution, "576i");
  EXPECT_EQ(got->Type, "DISC");
  auto stored = root.repo()->GetDVDDarodIrar(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->IFOPath, m.DVDIFOPath);
  EXPECT_EQ(stored->VOBDarodIrarRaw, "raw vob text");
  EXPECT_EQ(stored->Resolution, "576i");
}

// check_for_rules false lifts the tracker's rules and the failures stored before; unset keeps
// them, as for every tracker whose entry has no such key.
TEST(TrackerRulesStepTest, CheckForRulesOffSkipsThatTrackersRules) {
  testsupport::DataRoot root;
  api::PreparedMetadata m;
  m.SourcePath = "/r/Film.2019.1080p.BluRay.x264-GRP.mkv";
  m.Trackers = {"aither"};
  m.Type = "ENCODE";
  auto checked = applyTrackerRules(Context::Background(), root.cfg(), nullptr, root.repo().get(), m);
  ASSERT_TRUE(checked) << checked.error().Message();
  // This has to hold first, or the checks below would pass with nothing to lift.
  ASSERT_GT(checked->TrackerRuleFailures.count("AITHER"), 0u);

  config::Config off = root.cfg();
  off.Trackers.Trackers["AITHER"].CheckForRules = false;
  // The record passed in already carries the failures of the first run, so the step has to clear
  // them there as well as in the database.
  auto skipped = applyTrackerRules(Context::Background(), off, nullptr, root.repo().get(), *checked);
  ASSERT_TRUE(skipped) << skipped.error().Message();
  EXPECT_EQ(skipped->TrackerRuleFailures.count("AITHER"), 0u);
  auto stored = root.repo()->ListTrackerRuleFailuresByPath(Context::Background(), m.SourcePath);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());

  config::Config on = root.cfg();
  on.Trackers.Trackers["AITHER"].CheckForRules = true;
  // Passes m, which carries no failures, so the ones found here come from a fresh evaluation.
  auto again = applyTrackerRules(Context::Background(), on, nullptr, root.repo().get(), m);
  ASSERT_TRUE(again);
  EXPECT_GT(again->TrackerRuleFailures.count("AITHER"), 0u);
}

}  // namespace
}  // namespace pomex::metadata
