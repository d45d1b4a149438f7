/*
 * Pins the exact strings MTV's form helpers derive from a prepared release: category, resolution
 * and source ids, the tag line, the upload name, the database links, the field map and the torrent
 * path. Cases start from a default PreparedMetadata and set just the members they need, so an
 * unset member also tests the fallback for empty input. The comparisons are exact, so a changed
 * id, separator or order fails here. Only the last test touches the disk, through a temporary
 * folder.
 */
#include "trackers/impl/mtv/form.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace pomex::trackers::impl::mtv {
namespace {

// Builds the smallest release a case needs. Everything else stays at its default, and the cases
// rely on that: a category left empty here, for example, lets a fallback source show through.
api::PreparedMetadata release(std::string category, std::string resolution, bool pack = false) {
  api::PreparedMetadata m;
  m.ExternalIDs.Category = std::move(category);
  m.Release.Resolution = std::move(resolution);
  m.TVPack = pack;
  return m;
}

TEST(MTVForm, CategoryAndResolutionIDs) {
  struct Case {
    api::PreparedMetadata meta;
    std::string category, resolution;
  };
  // No resolution is given but UHD is set, so the id comes out as 2160. The plain movie without a
  // resolution below gets 10 instead, yet both count as HD for category 1.
  api::PreparedMetadata uhd = release("MOVIE", "");
  uhd.UHD = "UHD";
  // ExternalIDs.Category is empty here, so the category must come from DarodIrarCategory, and its
  // lower case must not matter: "tv" at 720p gives 3.
  api::PreparedMetadata fromReport = release("", "720p");
  fromReport.DarodIrarCategory = "tv";
  // The category joins kind, pack and SD: movies give 1 for HD and 2 for SD, episodes 3 and 4,
  // packs 5 and 6, and no category gives 0. 576p and 576i count as SD for the category while their
  // resolution id is 0, so the two lookups must be kept apart. 4320p maps to 4000, not to its own
  // number.
  const std::vector<Case> cases = {
      {release("MOVIE", "1080p"), "1", "1080"},
      {release("movie", "576p"), "2", "0"},
      {release("TV", "480p", true), "6", "480"},
      {release("TV", "1080i"), "3", "1080"},
      {release("TV", "576i"), "4", "0"},
      {release("TV", "2160p", true), "5", "2160"},
      {release("", "4320p"), "0", "4000"},
      {release("MOVIE", "8640p"), "1", "0"},
      {uhd, "1", "2160"},
      {release("MOVIE", ""), "1", "10"},
      {fromReport, "3", "720"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveCategoryID(c.meta), c.category) << c.meta.Release.Resolution;
    EXPECT_EQ(resolveResolutionID(c.meta), c.resolution) << c.meta.Release.Resolution;
  }
}

TEST(MTVForm, SourceIDs) {
  struct Case {
    std::string disc, type, parsedType, want;
  };
  // The disc type outranks the type: BDMV with WEB-DL gives 7, not the 9 that WEB-DL gives alone.
  // The parsed type counts when Type is empty, as with "Remux", and a type outside the table, such
  // as CAM, gives 0.
  for (const auto& c : std::vector<Case>{{"BDMV", "WEB-DL", "", "7"},
                                         {"dvd", "REMUX", "", "1"},
                                         {"", "WEB-DL", "", "9"},
                                         {"", "", "Remux", "7"},
                                         {"", "web rip", "", "10"},
                                         {"", "DVD", "", "4"},
                                         {"", "ENCODE", "", "7"},
                                         {"", "CAM", "", "0"},
                                         {"", "", "", "0"}}) {
    api::PreparedMetadata m;
    m.DiscType = c.disc;
    m.Type = c.type;
    m.Release.Type = c.parsedType;
    EXPECT_EQ(resolveSourceID(m), c.want) << c.disc << "/" << c.type << "/" << c.parsedType;
  }
}

TEST(MTVForm, Tags) {
  api::PreparedMetadata m = release("MOVIE", "1080p");
  m.Scene = true;
  m.ServiceLongName = "Netflix";
  m.Audio = "DD+ 5.1 Atmos";
  m.VideoCodec = "AVC";
  m.Tag = "-GROUP";
  // The tags are compared as one space-separated string, so their order counts. "DD+ 5.1 Atmos"
  // yields two audio tags, the group loses its leading dash but keeps its case, and Scene picks
  // the scene tag over the p2p one.
  EXPECT_EQ(resolveTags(m),
            "1080p hd netflix.source hd.movie ddp.audio atmos.audio h264 GROUP.release scene.group.release");

  struct Case {
    std::string audio, want;
  };
  // FLAC yields no audio tag, and the expected text then has no doubled space where the tag would
  // have stood.
  for (const auto& c : std::vector<Case>{{"DTS-HD MA 7.1", "dts.hd.audio"},
                                         {"DTS:X 7.1", "dts.audio"},
                                         {"TrueHD Atmos 7.1", "truehd.audio atmos.audio"},
                                         {"AAC 2.0", "aac.audio"},
                                         {"FLAC 2.0", ""}}) {
    api::PreparedMetadata a = release("TV", "576p", true);
    a.Audio = c.audio;
    a.ServiceLongName = "Disney+";
    std::string want = "576p sd disneyplus.source sd.season " + (c.want.empty() ? "" : c.want + " ") +
                       "NOGRP.release p2p.group.release";
    EXPECT_EQ(resolveTags(a), want) << c.audio;
  }
  // UHD stands in for the missing resolution and gives "2160p uhd". The tag "-" is not empty, so
  // NOGRP is not used, and dropping its dash leaves the bare ".release".
  api::PreparedMetadata u = release("TV", "");
  u.UHD = "yes";
  u.Tag = "-";
  u.VideoCodec = "HEVC";
  EXPECT_EQ(resolveTags(u), "2160p uhd hd.episode h265 .release p2p.group.release");
  EXPECT_EQ(resolveTags(release("", "")), "hd NOGRP.release p2p.group.release");
}

TEST(MTVForm, NamesAndLinks) {
  // The three characters between the letters come out as two dots, so a run of dots is not reduced
  // to a single one.
  EXPECT_EQ(cleanName("A . B"), "A..B");
  EXPECT_EQ(cleanName("The Movie 2020 1080p"), "The.Movie.2020.1080p");
  api::PreparedMetadata m;
  m.Filename = "My Movie.mkv";
  EXPECT_EQ(resolveUploadName(m), "My.Movie.mkv");
  m.Filename = "";
  // With no file name, the last folder of the source path is used: backslashes split it and the
  // trailing one is ignored. ReleaseNameNoTag, set next, takes precedence over the path.
  m.SourcePath = "C:\\media\\The Movie 2020 1080p\\";
  EXPECT_EQ(resolveUploadName(m), "The.Movie.2020.1080p");
  m.ReleaseNameNoTag = " Show S01 ";
  EXPECT_EQ(resolveUploadName(m), "Show.S01");

  // The TVDB id is set, but a movie lists only its TMDB link. Switching the category to TV below
  // brings in the series links and changes the TMDB path from movie to tv.
  api::PreparedMetadata series = release("MOVIE", "1080p");
  series.ExternalIDs.TVDBID = 5;
  series.ExternalIDs.TMDBID = 7;
  EXPECT_EQ(resolveGroupDescription(series), "https://www.themoviedb.org/movie/7");
  series.ExternalIDs.Category = "TV";
  series.ExternalIDs.TVmazeID = 8;
  series.ExternalIDs.MALID = 9;
  series.ExternalMetadata.IMDB.emplace();
  series.ExternalMetadata.IMDB->IMDbURL = " https://www.imdb.com/title/tt0000001/ ";
  EXPECT_EQ(resolveGroupDescription(series),
            "https://www.imdb.com/title/tt0000001/\nhttps://www.themoviedb.org/tv/7\nhttps://www.thetvdb.com/?id=5\n"
            "https://www.tvmaze.com/shows/8\nhttps://myanimelist.net/anime/9");
  api::PreparedMetadata blank;
  blank.ExternalIDs.TMDBID = 3;
  EXPECT_EQ(resolveGroupDescription(blank), "https://www.themoviedb.org/movie/3");
  EXPECT_EQ(resolveGroupDescription(api::PreparedMetadata()), "");
}

TEST(MTVForm, FieldsAndTorrent) {
  testing::TempDir dir;
  api::PreparedMetadata m = release("TV", "1080p");
  // Both flags are set at once, so the expected origin 4 pins which id results when they compete.
  m.PersonalRelease = true;
  m.Scene = true;
  config::TrackerConfig tc;
  tc.Anon = true;
  UploadFields f = buildUploadFields("dry-run-auth", "  text  ", m, tc);
  EXPECT_EQ(f.size(), 17u);
  EXPECT_EQ(f.at("auth"), "dry-run-auth");
  EXPECT_EQ(f.at("origin"), "4");
  EXPECT_EQ(f.at("anonymous"), "1");
  EXPECT_EQ(f.at("desc"), "text");
  EXPECT_EQ(f.at("image"), "");
  EXPECT_EQ(f.at("genre_tags"), "---");

  // The path exists but is a folder, so the lookup must pass over it and go on to
  // ClientTorrentPath, whose upper-case extension is accepted. Once that file is missing too, no
  // candidate is left and the lookup fails.
  m.TorrentPath = dir.Path().string();  // a folder
  m.ClientTorrentPath = dir.WriteFile("x.TORRENT", "d4:infod4:name1:xee").string();
  auto p = resolveTorrentPath("", m);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, m.ClientTorrentPath);
  m.ClientTorrentPath = (dir.Path() / "missing.torrent").string();
  p = resolveTorrentPath("", m);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "trackers: MTV torrent file not found");
}

}  // namespace
}  // namespace pomex::trackers::impl::mtv
