/*
 * Checks the finished upload form and the resolvers behind it. seasonPack gives a complete season
 * record that maps to valid dropdown values, and the tests change single fields of it. The form
 * test compares the whole map, so an unexpected extra field fails as well as a missing one.
 */
#include "trackers/impl/btn/payload.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::btn {
namespace {

// Carries enough for format, bitrate, media and resolution to be mapped, but no external metadata;
// tests add the records they need.
api::PreparedMetadata seasonPack() {
  api::PreparedMetadata m;
  m.ExternalIDs.Category = "TV";
  m.TVPack = true;
  m.SeasonInt = 1;
  m.ReleaseName = "Show.S01.1080p.BluRay.x264-GRP";
  m.Tag = "-GRP";
  m.Container = "MKV";
  m.Source = "Blu-ray";
  m.VideoCodec = "AVC";
  m.Release.Resolution = "1080p";
  return m;
}

TEST(BTNPayload, FinalFields) {
  auto m = seasonPack();
  // A report that cannot be read must still leave an empty release_desc in the form.
  m.DarodIrarTextPath = "/nonexistent/report.txt";
  m.ExternalMetadata.IMDB.emplace();
  m.ExternalMetadata.IMDB->OriginalLanguage = "ja";
  m.ExternalMetadata.IMDB->Country = "Japan";
  m.ExternalMetadata.IMDB->Cover = "https://img/cover.jpg";
  config::TrackerConfig tc;
  tc.Unknown = std::make_shared<json::Value>(json::Value::parse(R"({"fast_torrent":"TRUE"})"));
  // Each value has a purpose: the bare "1" has to become "Season 1", "AVI" disagrees with the MKV
  // container, and the blank seriesid has to vanish from the form.
  AutofillFields site = {{"artist", "Show"}, {"title", "1"}, {"format", "AVI"}, {"seriesid", " "}};
  std::vector<std::string> logged;
  auto f = buildBTNUploadPayload(site, m, tc, false, [&](const std::string& s) { logged.push_back(s); });
  ASSERT_TRUE(f);
  const UploadFields want = {{"submit", "true"},    {"tvdb", "autofilled"},
                             {"type", "Season"},    {"scenename", "Show.S01.1080p.Bluray.H.264-GRP"},
                             {"artist", "Show"},    {"title", "Season 1"},
                             {"origin", "P2P"},     {"image", "https://img/cover.jpg"},
                             {"format", "MKV"},     {"bitrate", "H.264"},
                             {"media", "Bluray"},   {"resolution", "1080p"},
                             {"fasttorrent", "on"}, {"foreign", "on"},
                             {"country", "17"},     {"release_desc", ""},
                             {"album_desc", ""}};
  // A season pack without TVDB episodes gets the record put together from what is known.
  EXPECT_EQ(f->at("album_desc"),
            "[b]Episode Name:[/b] TBA\n[b]Season:[/b] 1\n[b]Episode:[/b] 0\n[b]Aired:[/b] TBA\n\n"
            "[b]Episode overview:[/b]");
  auto got = *f;
  // The description was checked by itself above; it is blanked so that the rest can be compared in
  // one go.
  got["album_desc"] = "";
  EXPECT_EQ(got, want);
  // Only format is logged. The page has no bitrate, media or resolution, and a missing value is no
  // mismatch.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0],
            "trackers: BTN autofill format mismatch metadata_format=\"MKV\" autofill_format=\"AVI\" "
            "decision=metadata");
}

TEST(BTNPayload, FastTorrentSetting) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"fast_torrent":"1"})", true},    {R"({"fast_torrent":" true "})", true}, {R"({"fast_torrent":true})", true},
      {R"({"fast_torrent":"yes"})", false}, {R"({"fast_torrent":1})", false},       {R"({})", false}};
  for (const auto& [doc, want] : cases) {
    config::TrackerConfig tc;
    tc.Unknown = std::make_shared<json::Value>(json::Value::parse(doc));
    EXPECT_EQ(resolveFastTorrent(tc), want) << doc;
  }
  // The default config has no extras at all, which must read as off.
  EXPECT_FALSE(resolveFastTorrent(config::TrackerConfig{}));
}

TEST(BTNPayload, Origin) {
  auto m = seasonPack();
  m.Scene = true;
  // The record is a scene release too, so this shows that mixed group tags are looked at first.
  EXPECT_EQ(resolveOrigin(m, true), "Mixed");
  EXPECT_EQ(resolveOrigin(m, false), "Scene");
  m.Scene = false;
  m.Release.Group = "NOGRP";
  EXPECT_EQ(resolveOrigin(m, false), "None");
  m.Release.Group = "GRP";
  m.Tag = "-NTb";
  // The group is a real one now, so "None" comes from the internal tag alone.
  EXPECT_EQ(resolveOrigin(m, false), "None");
  m.Tag = "-GRP";
  EXPECT_EQ(resolveOrigin(m, false), "P2P");
}

TEST(BTNPayload, SeasonDescriptionInEpisodeOrder) {
  auto m = seasonPack();
  m.ExternalMetadata.TVDB.emplace();
  // The episodes are added out of order, and number 2 has no overview.
  for (int n : {3, 1, 2}) {
    api::TVDBEpisodeMetadata ep;
    ep.SeasonNumber = 1;
    ep.EpisodeNumber = n;
    ep.EpisodeName = "E" + std::to_string(n);
    ep.EpisodeOverview = n == 2 ? "" : "text";
    m.ExternalMetadata.TVDB->Episodes.push_back(ep);
  }
  const std::string desc = buildAlbumDesc({}, m);
  EXPECT_LT(desc.find("E1"), desc.find("E2"));
  EXPECT_LT(desc.find("E2"), desc.find("E3"));
  // Episode 2 ends right after its heading: the block is trimmed, so exactly one blank line stands
  // before episode 3.
  EXPECT_NE(desc.find("[b]Episode overview:[/b]\n\n[b]Episode Name:[/b] E3"), std::string::npos);
  // The page's text wins over the TVDB episodes and is trimmed.
  EXPECT_EQ(buildAlbumDesc({{"album_desc", " site "}}, m), "site");
}

TEST(BTNPayload, ReleaseDescIsTheTextReport) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "report.txt").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(path) << "\n General\n";
  api::PreparedMetadata m;
  m.DarodIrarTextPath = path;
  EXPECT_EQ(resolveBTNReleaseDesc(m), "General");
}

}  // namespace
}  // namespace pomex::trackers::impl::btn
