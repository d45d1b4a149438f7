// The name the metadata screen shows for a tracker is the name that tracker's upload sends.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "authmaterial/authmaterial.h"
#include "cookies/store.h"
#include "core/preview_record_internal.h"
#include "db/repository.h"
#include "guishared/tracker_registry.h"
#include "guishared/wiring.h"
#include "metadata/internal.h"
#include "metadata/media_details.h"
#include "testing/temp_dir.h"
#include "trackers/adapter.h"
#include "trackers/catalog.h"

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

// The form field that carries the release's name, where it is not "name".
const std::map<std::string, std::string>& nameFields() {
  static const std::map<std::string, std::string> fields = {
      {"AR", "title"},     {"AZ", "file_name"}, {"CZ", "file_name"}, {"PHD", "file_name"},
      {"HDS", "filename"}, {"HDT", "filename"}, {"IS", "subject"},   {"MTV", "title"},
  };
  return fields;
}

// Sites whose form carries no name of the release: the torrent alone (ANT, NBL), the torrent
// file named after it (DC, FF), or the work's title beside the edition fields (BJS, BT, GPW,
// PTP).
const std::set<std::string>& withoutNameField() {
  static const std::set<std::string> ids = {"ANT", "NBL", "DC", "FF", "BJS", "BT", "GPW", "PTP"};
  return ids;
}

// Sites whose dry run needs their site's session; their own tests hold them to the same rule.
const std::set<std::string>& needingTheirSite() {
  static const std::set<std::string> ids = {"AZ", "BTN", "CZ", "PHD", "THR"};
  return ids;
}

// What the media-details step reads of a release's streams.
struct Technical {
  std::string type, source, audio, codec;
};

// The DVD's record made a release of the named file (or a Blu-ray disc when file is empty),
// with the provider's title, poster and country, and its release name built again.
api::PreparedMetadata reworked(const core::PackageFunctions& fns, api::PreparedMetadata m, const std::string& file,
                               const std::string& category, const Technical& tech) {
  m.Type = tech.type;
  m.Source = tech.source;
  m.Audio = tech.audio;
  m.VideoCodec = tech.codec;
  if (file.empty()) {
    m.SourcePath = "/media/Film.2001.1080p.BluRay.AVC.DTS-HD.MA.5.1-GRP";
    m.Release.Resolution = "1080p";
    m.Release.Size = "";
    m.DiscType = "BDMV";
  } else {
    m.SourcePath = "/media/" + file;
    m.Filename = file;
    m.Release = metadata::ParseReleaseInfo(file);
    m.Edition = metadata::editionFromMeta({}, m).first;
    m.DiscType = "";
    m.Tag = "-OWN";
    m.VideoEncode = tech.type == "ENCODE" ? "x264" : "";
    m.AudioLanguages = m.SubtitleLanguages = {"English"};
  }
  m.ExternalIDs.Category = category;
  if (category == "TV") {
    m.ExternalIDs.TVDBID = 4242;
    m.SeasonInt = 1;
    m.EpisodeInt = 2;
    m.SeasonStr = "S01";
    m.EpisodeStr = "E02";
  }
  api::TMDBMetadata tmdb;
  tmdb.Title = m.Release.Title;
  tmdb.Year = m.Release.Year;
  tmdb.Poster = "https://image.invalid/poster.jpg";
  tmdb.OriginCountry = {"DE"};
  m.ExternalMetadata.TMDB = tmdb;
  api::NopLogger log;
  EXPECT_TRUE(fns.RebuildReleaseName(&m, log));
  return m;
}

// Over every registered tracker, for a film with a cut, an episode, a DVD and a Blu-ray disc: the
// name the dry run sends is the tracker's own upload name where it has one, else the release name.
TEST(UploadNamesTest, EveryTrackersDryRunSendsTheNameShownForIt) {
  RegisterTrackerHomes();
  auto fns = NewPackageFunctions();
  pomex::testing::TempDir dir;
  auto registry = NewTrackerRegistry();
  ASSERT_TRUE(registry);
  const Context ctx = Context::Background();
  config::Config cfg;
  cfg.MainSettings.DBPath = dir.Join("db.sqlite").string();
  {
    auto opened = db::OpenContext(ctx, cfg.MainSettings.DBPath);
    ASSERT_TRUE(opened && (*opened)->MigrateContext(ctx));
  }
  ASSERT_TRUE(authmaterial::BootstrapAuthFile(cfg.MainSettings.DBPath, "alice", "a long enough password"));
  std::vector<std::string> ids;
  for (const std::string& id : trackers::KnownTrackers()) {
    if (!(*registry)->Lookup(id)) continue;
    ids.push_back(id);
    // Enough of an account for every kind of site to build its form; no site answers.
    config::TrackerConfig& tc = cfg.Trackers.Trackers[id];
    tc.APIKey = "key-not-a-secret";
    tc.URL = "http://127.0.0.1:9";
    tc.Username = "user";
    tc.Password = "not-a-secret";
    tc.Passkey = "passkey";
    tc.AnnounceURL = "http://127.0.0.1:9/announce/passkey";
    ASSERT_TRUE(cookies::SaveTrackerCookieMap(&ctx, cfg.MainSettings.DBPath, id, {{"session", "s"}}));
  }
  ASSERT_EQ(ids.size(), (*registry)->size());

  const api::PreparedMetadata dvd = palDVD(*fns, dir);
  const std::vector<std::pair<std::string, api::PreparedMetadata>> records = {
      {"directors cut", reworked(*fns, dvd, "Harbour.Lights.2019.Directors.Cut.1080p.BluRay.DD5.1.x264-OWN.mkv",
                                 "MOVIE", {"ENCODE", "BluRay", "DD 5.1", "AVC"})},
      {"episode", reworked(*fns, dvd, "Harbour.Lights.S01E02.1080p.WEB-DL.DDP5.1.H.264-OWN.mkv", "TV",
                           {"WEBDL", "WEB", "DDP 5.1", "H.264"})},
      {"dvd", dvd},
      {"bluray", reworked(*fns, dvd, "", "MOVIE", {"DISC", "Blu-ray", "DTS-HD MA 5.1", "AVC"})}};
  ASSERT_EQ(records[0].second.ReleaseName, "Harbour Lights 2019 Directors Cut 1080p BluRay DD 5.1 x264-OWN");
  std::set<std::string> reached;
  for (const auto& [label, meta] : records) {
    for (const std::string& id : ids) {
      SCOPED_TRACE(label + " " + id);
      auto def = (*registry)->Lookup(id);
      const config::TrackerConfig& tc = cfg.Trackers.Trackers.at(id);
      trackers::UploadDryRunBuilder* builder = trackers::AsUploadDryRunBuilder(def);
      ASSERT_NE(builder, nullptr);
      const trackers::UploadNamer* namer = trackers::AsUploadNamer(def);
      const std::string shown = namer ? namer->UploadName(meta, tc) : meta.ReleaseName;
      trackers::DescriptionAssets assets;
      trackers::UploadRequest req{id, meta, tc, cfg, std::make_shared<api::NopLogger>(), nullptr, nullptr, &assets};
      auto entry = builder->BuildUploadDryRun(ctx, req);
      if (!entry) continue;  // the site refuses this kind of release, or needs its session
      reached.insert(id);
      EXPECT_EQ(entry->ReleaseName, shown);
      if (withoutNameField().contains(id)) continue;
      auto field = nameFields().find(id);
      auto sent = entry->Payload.find(field == nameFields().end() ? "name" : field->second);
      // A blocked form may stop before its fields; one that has them names the release.
      if (sent == entry->Payload.end() && entry->Status == "blocked") continue;
      ASSERT_NE(sent, entry->Payload.end());
      EXPECT_EQ(sent->second, shown);
    }
  }
  for (const std::string& id : ids) EXPECT_EQ(reached.contains(id), !needingTheirSite().contains(id)) << id;
}

}  // namespace
}  // namespace pomex::guishared
