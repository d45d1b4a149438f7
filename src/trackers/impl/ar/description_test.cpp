// AR's own description and the resolvers it shares with the form.
#include "trackers/impl/ar/description.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::ar {
namespace {

// A blank final description must stay blank and not fall back to a title. Without assets, a
// release that has only a path gives the title line alone, with no empty headings.
TEST(ARDescriptionTest, FinalAssetsAndBareRelease) {
  DescriptionAssets assets;
  assets.Final = true;
  assets.Description = "   ";
  api::PreparedMetadata m;
  m.SourcePath = "/media/Film.mkv";
  EXPECT_EQ(buildDescription("", m, assets), "");
  EXPECT_EQ(buildDescription("", m, {}), "[color=green][size=6]Film.mkv[/size][/color]");
}

TEST(ARDescriptionTest, Sections) {
  pomex::testing::TempDir dir;
  api::PreparedMetadata m;
  m.ReleaseName = "Film.2001";
  m.DiscType = "DVD";
  // The spaces around REPORT must be gone inside the code block.
  m.DarodIrarTextPath = dir.WriteFile("r.txt", " REPORT ").string();
  // The link pads this id to seven digits: 12345 becomes tt0012345.
  m.ExternalIDs.IMDBID = 12345;
  m.ExternalIDs.TMDBID = 1399;
  // The category decides the kind of TMDB link, here /tv/1399, and lets the TVDB link appear.
  m.ExternalIDs.Category = "TV";
  m.ExternalIDs.TVDBID = 7;
  m.ExternalMetadata.TMDB.emplace();
  m.ExternalMetadata.TMDB->Overview = "Plot.";
  m.ExternalMetadata.TMDB->Genres = "Drama";
  m.ExternalMetadata.TMDB->YouTube = "https://youtu.be/x";
  DescriptionAssets assets;
  api::ScreenshotImage full, noRaw;
  full.RawURL = "https://img/1.png";
  full.ImgURL = "https://img/1t.png";
  // This shot has an image address but no link address, so it must not show up at all.
  noRaw.ImgURL = "https://img/2t.png";
  assets.Screenshots = {full, noRaw};
  // The notes carry an old screenshot section and the program's own signature. Both must go,
  // leaving "Keep me" as the end of the whole text.
  assets.Description =
      "Keep me\n[color=red][size=4]Screenshots[/size][/color]\n[align=center]old[/align]\n"
      "[right][url=https://github.com/pomex-app/pomex]Uploaded by pomex[/url][/right]";
  const std::string d = buildDescription("", m, assets);
  EXPECT_TRUE(strings::Contains(d,
                                "https://www.imdb.com/title/tt0012345\nhttps://www.themoviedb.org/tv/1399\n"
                                "https://www.thetvdb.com/?id=7&tab=series"))
      << d;
  EXPECT_TRUE(strings::Contains(d, "[color=red][size=4]DARODIRAR[/size][/color]\n[hide][code]REPORT[/code][/hide]"));
  EXPECT_TRUE(strings::Contains(d, "[color=red][size=4]PLOT[/size][/color]\nPlot."));
  EXPECT_TRUE(strings::Contains(
      d,
      "[color=red][size=4]Screenshots[/size][/color]\n[align=center][url=https://img/1.png][img]https://img/1t.png"
      "[/img][/url][/align]"));
  EXPECT_FALSE(strings::Contains(d, "2t.png"));
  EXPECT_TRUE(strings::HasSuffix(d, "[color=red][size=4]Notes[/size][/color]\nKeep me")) << d;
  EXPECT_TRUE(strings::Contains(d, "[color=red][size=4]Youtube[/size][/color]\nhttps://youtu.be/x"));

  // With the external category blank, the second category decides. MOVIE must win over the season
  // number, so the TMDB link changes to /movie/1399 and the TVDB link disappears although its id
  // is still set.
  m.ExternalIDs.Category = "";
  m.DarodIrarCategory = "MOVIE";
  m.SeasonInt = 2;
  const std::string movie = buildDescription("", m, {});
  EXPECT_TRUE(strings::Contains(movie, "/movie/1399"));
  EXPECT_FALSE(strings::Contains(movie, "thetvdb"));
}

// The text file exists and is readable, so a report block here would mean that a Blu-ray disc had
// wrongly fallen back to it.
TEST(ARDescriptionTest, BlurayWithoutPlaylistHasNoReport) {
  pomex::testing::TempDir dir;
  api::PreparedMetadata m;
  m.SourcePath = dir.Join("disc").string();
  m.DiscType = "BDMV";
  m.DarodIrarTextPath = dir.WriteFile("r.txt", "REPORT").string();
  EXPECT_FALSE(strings::Contains(buildDescription(dir.Join("db.sqlite").string(), m, {}), "[hide][code]"));
}

}  // namespace
}  // namespace pomex::trackers::impl::ar
