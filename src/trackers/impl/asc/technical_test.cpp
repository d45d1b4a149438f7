// The ASC technical ids by table: each resolver's thresholds, spellings and fallbacks.
#include "trackers/impl/asc/technical.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace pomex::trackers::impl::asc {
namespace {

// Sizes stand on a limit and one byte above it, which pins the limits as inclusive. " Encode "
// shows that case and outer blanks are ignored, while "Web-DL" gives "0" because its hyphen is not
// removed.
TEST(ASCTechnical, Quality) {
  struct Case {
    std::string type, disc;
    int64_t size;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{"DISC", "BDMV", 26'843'545'600, "40"},
                                         {"disc", "BDMV", 26'843'545'601, "41"},
                                         {"DISC", "BDMV", 70'866'960'384, "42"},
                                         {"DISC", "BDMV", 70'866'960'385, "43"},
                                         {"DISC", "dvd", 7'500'000'000, "45"},
                                         {"DISC", "DVD", 7'500'000'001, "46"},
                                         {"DISC", "HDDVD", 1, "15"},
                                         {" Encode ", "", 0, "9"},
                                         {"Web-DL", "", 0, "0"},
                                         {"WEBDL", "", 0, "23"},
                                         {"REMUX", "", 0, "39"}}) {
    // A new object for each row keeps fields of one row from leaking into the next.
    api::PreparedMetadata m;
    m.Type = c.type;
    m.DiscType = c.disc;
    m.SourceSize = c.size;
    EXPECT_EQ(resolveQuality(m), c.want) << c.type << " " << c.size;
  }
}

// One object is changed step by step, and each source set later outranks the earlier ones, so the
// steps cannot be reordered freely.
TEST(ASCTechnical, Container) {
  api::PreparedMetadata m;
  m.DiscType = " bdmv ";
  EXPECT_EQ(resolveContainer(m), "5");
  // The disc type must be cleared, or it would decide the result before any extension is read.
  m.DiscType = "";
  m.SourcePath = "/r/Film.2020.MP4";
  EXPECT_EQ(resolveContainer(m), "8");
  // The source path still ends in MP4, so the empty result also proves that a filled video path
  // stops the search there.
  m.VideoPath = "/r.d/film";  // no dot in the last element: no extension
  EXPECT_EQ(resolveContainer(m), "");
  m.Container = " MKV ";
  EXPECT_EQ(resolveContainer(m), "6");
}

TEST(ASCTechnical, ResolutionRoutes) {
  api::PreparedMetadata bd;
  bd.DiscType = "BDMV";
  bd.Release.Resolution = "1080p";
  // The unreadable report shows that the disc route does not need it. For "600P" below, the failed
  // read is also what lets the last route be reached.
  bd.DarodIrarJSONPath = "/nonexistent/report.json";
  EXPECT_EQ(resolveResolution(bd), (std::map<std::string, std::string>{{"width", "1920"}, {"height", "1080"}}));
  // 600 * 16 / 9 is 1066.67, a height at which rounding and truncating give different widths.
  bd.Release.Resolution = "600p";
  EXPECT_EQ(resolveResolution(bd).at("width"), "1067");  // rounded on the disc route
  bd.Release.Resolution = "600P";                        // upper-case P: the last route
  EXPECT_EQ(resolveResolution(bd).at("width"), "1066");

  testing::TempDir dir;
  // The General track is skipped for its type and the first Video track for its missing height, so
  // the second Video track supplies the size. Its blanks and units are stripped on the way.
  auto report =
      dir.WriteFile("report.json", R"({"media":{"track":[{"@type":"General"},{"@type":"Video","Width":"1 916 pixels"},)"
                                   R"({"@type":"Video","Width":"3 840 pixels","Height":"1 600 pixels"}]}})");
  api::PreparedMetadata file;
  file.DarodIrarJSONPath = report.string();
  // This alone would give 1920 by 1080, so the expected 3840 by 1600 proves that the report comes
  // first.
  file.Release.Resolution = "1080p";
  EXPECT_EQ(resolveResolution(file), (std::map<std::string, std::string>{{"width", "3840"}, {"height", "1600"}}));

  api::PreparedMetadata named;
  // With no disc, report or stated resolution, the release name is searched. "2020" is followed by
  // a dot and is not taken; 720 is followed by p, and 720 * 16 / 9 is exactly 1280.
  named.ReleaseName = "Film.2020.720p.WEB-DL";
  EXPECT_EQ(resolveResolution(named), (std::map<std::string, std::string>{{"width", "1280"}, {"height", "720"}}));
  named.ReleaseName = "Film";
  EXPECT_EQ(resolveResolution(named), (std::map<std::string, std::string>{{"width", ""}, {"height", ""}}));
  // At index 1 neither "1234" nor "123" is followed by p or i; at index 2 "2345" is.
  EXPECT_EQ(parseResolutionHeight("x12345p"), 2345);
  EXPECT_EQ(parseResolutionHeight("1080I"), 1080);
}

TEST(ASCTechnical, Codecs) {
  struct Case {
    std::string encode, codec, hdr, want;
  };
  // The blank encode in the HEVC row shows that VideoCodec steps in after trimming. The two HDR
  // rows with HEVC and AVC families get their own ids, while AV1 keeps its ordinary one.
  for (const auto& c : std::vector<Case>{{"x265", "", "HDR10", "28"},
                                         {"x265", "", "", "16"},
                                         {"x264", "", "", "16"},
                                         {"", "AVC", "DV HDR", "32"},
                                         {" ", "HEVC", "", "27"},
                                         {"", "AV1", "HDR", "29"},
                                         {"", "VC-1", "", "21"},
                                         {"", "", "", "16"}}) {
    api::PreparedMetadata m;
    m.VideoEncode = c.encode;
    m.VideoCodec = c.codec;
    m.HDR = c.hdr;
    EXPECT_EQ(resolveVideoCodec(m), c.want) << c.encode << c.codec << c.hdr;
  }
  // Several rows contain more than one listed word, so they guard the table's order: "DTS-HD MA
  // 7.1" also contains "DTS-HD" and "DTS", and "LPCM 2.0" contains "PCM". "Dolby Digital" contains
  // none and gets the fallback.
  for (const auto& [audio, want] : std::vector<std::pair<std::string, std::string>>{{"DTS-HD MA 7.1", "24"},
                                                                                    {"DD+ 5.1 Atmos", "43"},
                                                                                    {"Dolby Digital", "20"},
                                                                                    {"e-ac-3", "26"},
                                                                                    {"LPCM 2.0", "21"},
                                                                                    {"AAC", "10"}}) {
    api::PreparedMetadata m;
    m.Audio = audio;
    EXPECT_EQ(resolveAudioCodec(m), want) << audio;
  }
}

// The steps share one object, and later results depend on languages set earlier.
TEST(ASCTechnical, AudioKindSubtitleAndLanguages) {
  api::PreparedMetadata m;
  // The TMDB entry has to be created by emplace before the later lines reach into it with an
  // arrow.
  m.ExternalMetadata.TMDB.emplace().OriginalLanguage = "en";
  m.AudioLanguages = {"Portuguese", " English "};
  EXPECT_EQ(resolveAudio(m), "2");
  EXPECT_EQ(resolveAnimeAudioLanguage(m), "8");
  // The same two audio tracks now give "4" instead of "2", since the original language is tested
  // before the mix.
  m.ExternalMetadata.TMDB->OriginalLanguage = "PT";
  EXPECT_EQ(resolveAudio(m), "4");
  // The original language is still PT, but with no Portuguese audio counted that rule does not
  // apply, and the subtitles decide between "1" and "7".
  m.AudioLanguages = {"pt-br"};  // a region is not a match
  m.SubtitleLanguages = {"Brazilian Portuguese"};
  EXPECT_EQ(resolveSubtitle(m), "Embutida");
  EXPECT_EQ(resolveAudio(m), "1");
  m.SubtitleLanguages = {};
  EXPECT_EQ(resolveAudio(m), "7");
  EXPECT_EQ(resolveSubtitle(m), "S_legenda");
  EXPECT_EQ(resolveLanguage(m), "8");
  EXPECT_EQ(resolveAnimeLanguage(m), "5");
  // An unlisted code reaches each table's own fallback. The anime audio language ends at "11" and
  // not "6", because it falls back to the general table.
  m.ExternalMetadata.TMDB->OriginalLanguage = "xx";
  EXPECT_EQ(resolveLanguage(m), "11");
  EXPECT_EQ(resolveAnimeLanguage(m), "6");
  EXPECT_EQ(resolveAnimeAudioLanguage(m), "11");
}

// The category is TV until the last step, so the suffix is built from whatever season and episode
// fields are set by then.
TEST(ASCTechnical, UploadTitle) {
  api::PreparedMetadata m;
  m.Release.Title = "Show";
  m.ExternalIDs.Category = "TV";
  EXPECT_EQ(resolveUploadTitle(m), "Show -");
  m.SeasonInt = 1;
  EXPECT_EQ(resolveUploadTitle(m), "Show - S01");
  m.SeasonInt = 0;
  m.EpisodeInt = 5;
  EXPECT_EQ(resolveUploadTitle(m), "Show - S00E05");
  // EpisodeInt is still 5, so "S02E03" proves that the texts win over the numbers. The blank
  // before E03 is trimmed before the two are joined.
  m.SeasonStr = "S02";
  m.EpisodeStr = " E03";
  EXPECT_EQ(resolveUploadTitle(m), "Show - S02E03");
  // All season and episode fields remain set, yet a film's title takes no suffix.
  m.ExternalIDs.Category = "MOVIE";
  EXPECT_EQ(resolveUploadTitle(m), "Show");
}

}  // namespace
}  // namespace pomex::trackers::impl::asc
