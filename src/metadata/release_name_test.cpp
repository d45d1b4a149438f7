// Release names from prepared records, layout by layout.
#include <gtest/gtest.h>

#include <functional>

#include "metadata/media_details.h"
#include "metadata/metautil/logger_for_test.h"

namespace pomex::metadata {
namespace {

// Checks the names built from prepared records, and the helpers that pick category, type and word
// order. Two base records, a movie encode and a web episode, are built afresh for each case, and a
// case changes just the fields it is about, so a difference in the expected name comes from those
// fields. The table test rebuilds the name and compares it with the full text, while the later
// tests call the helpers directly with small inputs.
api::PreparedMetadata movieEncode() {
  api::PreparedMetadata m;
  m.SourcePath = "/r/Title.1995.1080p.BluRay.DTS.x264-GRP.mkv";
  m.Release.Category = "MOVIE";
  m.Release.Title = "Title";
  m.Release.Year = 1995;
  m.Release.Resolution = "1080p";
  m.Type = "ENCODE";
  m.Source = "BluRay";
  m.Audio = "DTS 5.1";
  m.VideoEncode = "x264";
  m.VideoCodec = "AVC";
  m.Tag = "-GRP";
  return m;
}

// Release.Category is left empty here. The season and episode numbers are enough for
// inferCategoryFromMetadata to return TV.
api::PreparedMetadata tvWeb() {
  api::PreparedMetadata m;
  m.SourcePath = "/r/Show.S01E02.1080p.AMZN.WEB-DL.DDP5.1.H.264-GRP.mkv";
  m.Release.Title = "Show";
  m.Release.Resolution = "1080p";
  m.SeasonStr = "S01";
  m.EpisodeStr = "E02";
  m.SeasonInt = 1;
  m.EpisodeInt = 2;
  m.EpisodeTitle = "Pilot";
  m.Type = "WEBDL";
  m.Source = "Web";
  m.Service = "AMZN";
  m.Audio = "DDP 5.1";
  m.VideoEncode = "H.264";
  m.Tag = "-GRP";
  return m;
}

TEST(ReleaseNameTest, Layouts) {
  struct Case {
    const char* name;
    std::function<api::PreparedMetadata()> make;
    // An empty noTag means the name without tag is not compared, whereas an empty full is compared
    // and expects no name.
    std::string full, noTag;
    // The list follows the layout and not the record: the hybrid case expects edition in it
    // although Edition is filled.
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {"movie encode", movieEncode, "Title 1995 1080p BluRay DTS 5.1 x264-GRP", "Title 1995 1080p BluRay DTS 5.1 x264",
       {"edition", "description"}},
      {"tv web-dl", tvWeb, "Show S01E02 Pilot 1080p AMZN WEB-DL DDP 5.1 H.264-GRP",
       "Show S01E02 Pilot 1080p AMZN WEB-DL DDP 5.1 H.264", {"edition", "service"}},
      {"daily show uses the date",
       [] {
         auto m = tvWeb();
         // The date takes the place of S01E02 in the expected name although the season and episode
         // fields stay set.
         m.DailyEpisodeDate = "2024-05-01";
         m.EpisodeTitle = "";
         return m;
       },
       "Show 2024-05-01 1080p AMZN WEB-DL DDP 5.1 H.264-GRP", "", {"edition", "service"}},
      {"pack drops the episode title",
       [] {
         auto m = tvWeb();
         // EpisodeTitle is still Pilot, so its absence from the expected name is due to the pack
         // and not to an empty field.
         m.TVPack = true;
         m.EpisodeStr = "";
         return m;
       },
       "Show S01 1080p AMZN WEB-DL DDP 5.1 H.264-GRP", "", {"edition", "service"}},
      {"episode title equal to series",
       [] {
         auto m = tvWeb();
         // Differs from the series title Show in case and punctuation, yet must count as the same
         // and be dropped.
         m.EpisodeTitle = "show!";
         return m;
       },
       "Show S01E02 1080p AMZN WEB-DL DDP 5.1 H.264-GRP", "", {"edition", "service"}},
      {"movie without year override",
       [] {
         auto m = movieEncode();
         // Release.Year stays 1995, so the override alone has to remove it.
         m.ReleaseNameOverrides.NoYear = true;
         return m;
       },
       "Title 1080p BluRay DTS 5.1 x264-GRP", "", {"edition", "description"}},
      {"resolution OTHER",
       [] {
         auto m = movieEncode();
         // OTHER stands for no known resolution and must leave no word and no double space behind.
         m.Release.Resolution = "other";
         return m;
       },
       "Title 1995 BluRay DTS 5.1 x264-GRP", "", {"edition", "description"}},
      {"hybrid edition",
       [] {
         auto m = movieEncode();
         // Hybrid comes first in the field but last in the expected edition, which becomes
         // Extended Hybrid.
         m.Edition = "Hybrid Extended";
         m.WebDV = true;
         return m;
       },
       "Title 1995 Extended Hybrid 1080p BluRay DTS 5.1 x264-GRP", "", {"edition", "description"}},
      {"atmos after channels",
       [] {
         auto m = movieEncode();
         m.Type = "REMUX";
         // Atmos stands before the channels here and after them in the name. As a remux, the
         // record also shows AVC from VideoCodec where the encode layout shows x264.
         m.Audio = "TrueHD Atmos 7.1";
         m.HDR = "DV HDR";
         m.UHD = "UHD";
         m.Release.Resolution = "2160p";
         return m;
       },
       "Title 1995 2160p UHD BluRay REMUX DV HDR AVC TrueHD 7.1 Atmos-GRP", "", {"edition", "description"}},
      {"colon in title",
       [] {
         auto m = movieEncode();
         // The colon stays in ReleaseName. CleanNameAndTrace covers its replacement in
         // ReleaseNameClean.
         m.Release.Title = "Mission: Impossible";
         return m;
       },
       "Mission: Impossible 1995 1080p BluRay DTS 5.1 x264-GRP", "", {"edition", "description"}},
      {"web remux has no layout",
       [] {
         auto m = movieEncode();
         m.Type = "REMUX";
         m.Source = "Web";
         // The path is replaced too, because the one from movieEncode contains BluRay and would
         // contradict the Web source. With no layout, the name and the missing list are both empty
         // but the call still succeeds.
         m.SourcePath = "/r/Title.1995.REMUX.mkv";
         return m;
       },
       "", "", {}},
      {"no tag",
       [] {
         auto m = movieEncode();
         // The name must end at x264, with no dangling hyphen.
         m.Tag = "";
         return m;
       },
       "Title 1995 1080p BluRay DTS 5.1 x264", "", {"edition", "description"}},
      {"bluray disc with region",
       [] {
         auto m = movieEncode();
         m.DiscType = "BDMV";
         m.Type = "DISC";
         m.Source = "Blu-ray";
         m.Region = "USA";
         m.Audio = "DTS-HD MA 5.1";
         m.VideoCodec = "AVC";
         // The disc layout takes its video word from VideoCodec, so the name shows AVC with no
         // encoder set.
         m.VideoEncode = "";
         return m;
       },
       "Title 1995 1080p USA Blu-ray AVC DTS-HD MA 5.1-GRP", "", {"edition", "region", "distributor"}},
      {"tv parenthesised year",
       [] {
         auto m = tvWeb();
         m.Release.Title = "Show (2005)";
         m.ExternalIDs.TVDBID = 7;
         // The record has to exist before the lines below write through it.
         m.ExternalMetadata.TVDB = api::TVDBMetadata{};
         m.ExternalMetadata.TVDB->TVDBID = 7;
         m.ExternalMetadata.TVDB->Name = "Show (2005)";
         m.ExternalMetadata.TVDB->Year = 2005;
         // With the year marked as coming from an alias, the expected name keeps 2005 but loses
         // its parentheses.
         m.ExternalMetadata.TVDB->YearFromAlias = true;
         return m;
       },
       "Show 2005 S01E02 Pilot 1080p AMZN WEB-DL DDP 5.1 H.264-GRP", "", {"edition", "service"}},
  };
  metautil::testing::RecordingLogger log;
  for (const auto& c : cases) {
    auto m = c.make();
    // Stops the whole test on failure, since the comparisons below would then read a name that was
    // not rebuilt.
    ASSERT_TRUE(RebuildReleaseName(&m, log));
    EXPECT_EQ(m.ReleaseName, c.full) << c.name;
    if (!c.noTag.empty()) {
      EXPECT_EQ(m.ReleaseNameNoTag, c.noTag) << c.name;
    }
    EXPECT_EQ(m.ReleaseNameMissing, c.missing) << c.name;
  }
}

TEST(ReleaseNameTest, CleanNameAndTrace) {
  metautil::testing::RecordingLogger log;
  auto m = movieEncode();
  // Both the colon and the question mark must become hyphens in the clean name, so "A: B?" gives
  // "A- B-".
  m.Release.Title = "A: B?";
  ASSERT_TRUE(RebuildReleaseName(&m, log));
  EXPECT_EQ(m.ReleaseNameClean, "A- B- 1995 1080p BluRay DTS 5.1 x264-GRP");
  EXPECT_TRUE(log.Has(api::LogLevel::kTrace, "metadata: release name resolved"));
  api::PreparedMetadata empty;
  // A separate logger is needed, as the first one already holds the trace line that must be absent
  // here.
  metautil::testing::RecordingLogger quiet;
  ASSERT_TRUE(RebuildReleaseName(&empty, quiet));
  EXPECT_FALSE(quiet.Has(api::LogLevel::kTrace, "release name resolved"));
  // A null record is accepted and reported as success.
  EXPECT_TRUE(RebuildReleaseName(nullptr, quiet));
}

TEST(ReleaseNameTest, Words) {
  EXPECT_EQ(normalizeAudioExtraOrder("TrueHD Atmos 7.1"), "TrueHD 7.1 Atmos");
  // Without a channel word such as 7.1 there is nothing to move Atmos behind, so the text stays as
  // it is.
  EXPECT_EQ(normalizeAudioExtraOrder("DD+ Atmos Dual"), "DD+ Atmos Dual");
  EXPECT_EQ(fillProviderAlternateTitle("", "Amelie", "AKA Le Fabuleux"), "AKA Le Fabuleux");
  // An alternate title that equals the main one apart from case adds nothing and is dropped.
  EXPECT_EQ(fillProviderAlternateTitle("", "Amelie", "amelie"), "");
  // An existing alternate title wins over the provider's and comes back trimmed.
  EXPECT_EQ(fillProviderAlternateTitle(" AKA X ", "Amelie", "Y"), "AKA X");
}

TEST(ReleaseTypeTest, CategoryAndType) {
  struct Case {
    std::string category, type, source, path, want;
  };
  // EPISODE survives for a movie but is replaced for TV. ENCODE with HDTV stays, because a real
  // type is returned before the source is consulted, while TV with HDTV takes the source's type.
  for (const auto& c : std::vector<Case>{{"MOVIE", "EPISODE", "", "", "EPISODE"},
                                         {"TV", "EPISODE", "", "", "ENCODE"},
                                         {"TV", "ENCODE", "WEB", "", "WEBDL"},
                                         {"TV", "ENCODE", "HDTV", "", "ENCODE"},
                                         {"TV", "TV", "HDTV", "", "HDTV"},
                                         {"MOVIE", " web-dl ", "", "", "WEBDL"}}) {
    EXPECT_EQ(normalizeReleaseTypeForCategory(c.category, c.type, c.source, c.path), c.want)
        << c.category << " " << c.type << " " << c.source;
  }
  struct CatCase {
    std::string path;
    bool tvmaze;
    std::string want;
  };
  // The paths reach the folder, 1x02, season word and date patterns in turn. The same Film path
  // then appears with and without a TVmaze record, so that the record alone turns MOVIE into TV.
  for (const auto& c : std::vector<CatCase>{{"/media/TVShows/x.mkv", false, "TV"},
                                            {"/r/Show.1x02.mkv", false, "TV"},
                                            {"/r/Show.Season 2.mkv", false, "TV"},
                                            {"/r/News.2024.05.01.mkv", false, "TV"},
                                            {"/r/Film.mkv", true, "TV"},
                                            {"/r/Film.mkv", false, "MOVIE"}}) {
    api::PreparedMetadata m;
    m.SourcePath = c.path;
    // Presence is what counts, so a default record without any id is enough.
    if (c.tvmaze) m.ExternalMetadata.TVmaze = api::TVmazeMetadata{};
    EXPECT_EQ(inferCategoryFromMetadata(m), c.want) << c.path;
  }
}

}  // namespace
}  // namespace pomex::metadata
