// The name the metadata screen shows for a tracker is the name that tracker's upload sends.
#include <gtest/gtest.h>

#include <string>

#include "api/logger.h"
#include "core/preview_record_internal.h"
#include "guishared/tracker_registry.h"
#include "guishared/wiring.h"
#include "testing/temp_dir.h"
#include "trackers/adapter.h"

namespace pomex::guishared {
namespace {

// A PAL DVD5 disc as the media-details step leaves it, with its release name built.
api::PreparedMetadata palDVD(const core::PackageFunctions& fns, pomex::testing::TempDir& dir) {
  api::PreparedMetadata m;
  // What the uploads attach beside the name.
  m.DarodIrarTextPath = dir.WriteFile("Film.txt", "General\nComplete name : Film\n").string();
  m.TorrentPath = dir.WriteFile("Film.torrent", "d4:infod4:name4:Filmee").string();
  m.ExternalIDs.TMDBID = 4242;
  m.ExternalIDs.IMDBID = 4242;
  m.ExternalIDs.Category = "MOVIE";
  m.SourcePath = "/media/Film.2001.PAL.DVD5-GRP";
  m.Release.Category = "MOVIE";
  m.Release.Title = "Film";
  m.Release.Year = 2001;
  m.Release.Resolution = "576p";
  m.Release.Size = "DVD5";
  m.DiscType = "DVD";
  m.Type = "DISC";
  m.Source = "PAL DVD";
  m.Audio = "DD 5.1";
  m.VideoCodec = "MPEG-2";
  m.Tag = "-GRP";
  m.ValidDarodIrarSettings = true;
  m.Trackers = {"AITHER", "BHD", "BLU"};
  api::NopLogger log;
  EXPECT_TRUE(fns.RebuildReleaseName(&m, log));
  return m;
}

// The name the tracker's dry run puts in its upload form.
std::string sentName(const std::string& tracker, const api::PreparedMetadata& meta, const config::Config& cfg) {
  auto registry = NewTrackerRegistry();
  EXPECT_TRUE(registry);
  if (!registry) return "";
  trackers::UploadDryRunBuilder* builder = trackers::AsUploadDryRunBuilder((*registry)->Lookup(tracker));
  EXPECT_NE(builder, nullptr) << tracker;
  if (!builder) return "";
  trackers::DescriptionAssets assets;
  trackers::UploadRequest req;
  req.Tracker = tracker;
  req.Meta = meta;
  req.TrackerConfig = cfg.Trackers.Trackers.at(tracker);
  req.AppConfig = cfg;
  req.Logger = std::make_shared<api::NopLogger>();
  req.Assets = &assets;
  auto entry = builder->BuildUploadDryRun(Context::Background(), req);
  EXPECT_TRUE(entry) << tracker << ": " << (entry ? "" : entry.error().Message());
  if (!entry) return "";
  return entry->Payload["name"];
}

TEST(UploadNamesTest, TheNameShownForATrackerIsTheNameSent) {
  RegisterTrackerHomes();
  auto fns = NewPackageFunctions();
  pomex::testing::TempDir dir;
  api::PreparedMetadata m = palDVD(*fns, dir);
  ASSERT_EQ(m.ReleaseName, "Film 2001 PAL DVD DVD5 DD 5.1-GRP");
  config::Config cfg;
  for (const char* id : {"AITHER", "BHD", "BLU"}) {
    cfg.Trackers.Trackers[id].APIKey = "key-not-a-secret";
    cfg.Trackers.Trackers[id].URL = "http://127.0.0.1:9";
  }

  api::MetadataPreview shown = core::buildMetadataPreview(m, cfg, *fns);
  EXPECT_EQ(shown.ReleaseName, m.ReleaseName);
  // AITHER and BHD add the resolution and the codec to a DVD's name; BLU takes the release name.
  ASSERT_TRUE(shown.TrackerReleaseNames.contains("AITHER"));
  EXPECT_EQ(shown.TrackerReleaseNames["AITHER"], "Film 2001 576p PAL DVD DVD5 MPEG-2 DD 5.1-GRP");
  EXPECT_FALSE(shown.TrackerReleaseNames.contains("BLU"));
  for (const char* id : {"AITHER", "BHD", "BLU"}) {
    std::string sent = sentName(id, m, cfg);
    EXPECT_FALSE(sent.empty()) << id;
    auto own = shown.TrackerReleaseNames.find(id);
    EXPECT_EQ(own == shown.TrackerReleaseNames.end() ? shown.ReleaseName : own->second, sent) << id;
  }
}

// A tracker the settings leave out of the request's list still gets the default trackers' names,
// and one without an adapter of its own gets none.
TEST(UploadNamesTest, DefaultTrackersAndUnknownIds) {
  RegisterTrackerHomes();
  auto fns = NewPackageFunctions();
  pomex::testing::TempDir dir;
  api::PreparedMetadata m = palDVD(*fns, dir);
  m.Trackers.clear();
  config::Config cfg;
  cfg.Trackers.DefaultTrackers = {"aither", "NOPE"};
  api::MetadataPreview shown = core::buildMetadataPreview(m, cfg, *fns);
  EXPECT_EQ(shown.TrackerReleaseNames.size(), 1U);
  EXPECT_TRUE(shown.TrackerReleaseNames.contains("AITHER"));
  EXPECT_EQ(fns->TrackerUploadName("NOPE", m, cfg), "");
}

}  // namespace
}  // namespace pomex::guishared
