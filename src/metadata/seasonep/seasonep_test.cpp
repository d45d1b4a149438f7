/*
 * Checks Extract end to end and some of its parses alone. Most tests rely on names and record
 * fields only, using paths that need not exist; the folder test builds a temporary tree, because
 * counting videos without a file list reads the directory. Expected results are whole
 * ExtractResult values, so a field filled by mistake fails a test as surely as a missing one.
 */
#include "metadata/seasonep/seasonep.h"

#include <gtest/gtest.h>

#include "metadata/seasonep/seasonep_internal.h"
#include "testing/temp_dir.h"

namespace pomex::metadata::seasonep {
namespace {

// The want initialisers are positional: Season, Episode, TVPack, DailyDate, Absolute, Episodes.
// Reordering the fields of ExtractResult would silently change or break the tables.
struct NameCase {
  const char* name;
  ExtractResult want;
};

// Names that exist nowhere on disk: only the name (and the record) decide.
TEST(Extract, ReadsNames) {
  // Near misses sit beside the hits. Season.3 fails because only white space may separate word and
  // number. In "Show 480 - 07" the 480 is refused and the scan goes on to 7, which fills both
  // Absolute and Episode.
  const NameCase cases[] = {
      {"Show.S01E05.1080p.WEB-DL", {1, 5, false, "", 0, {}}},
      {"Show.S01E05E06.1080p", {1, 5, false, "", 0, {5, 6}}},
      {"Show.S01E05-E06", {1, 5, false, "", 0, {5, 6}}},
      {"Show.S01E05-06", {1, 5, false, "", 0, {}}},
      {"Show.S01E00.720p", {1, 0, false, "", 0, {}}},
      {"Show Season 3 Complete", {3, 0, true, "", 0, {}}},
      {"Show.Season3", {3, 0, true, "", 0, {}}},
      {"Show.Series 4", {4, 0, true, "", 0, {}}},
      {"Show.Season.3", {0, 0, false, "", 0, {}}},
      {"Show.S02.1080p", {2, 0, true, "", 0, {}}},
      {"Show.S02.E07.1080p", {2, 7, false, "", 0, {}}},
      {"Show.3x07.HDTV", {3, 7, false, "", 0, {}}},
      {"Show.2023.05.17.720p.WEB", {0, 0, false, "2023-05-17", 0, {}}},
      {"Show.2024.02.29.720p", {0, 0, false, "2024-02-29", 0, {}}},
      {"Show.2023.02.30.720p", {0, 0, false, "", 0, {}}},
      {"Show.1899.01.01", {0, 0, false, "", 0, {}}},
      {"[Group] Show - 05 (1080p) [ABCD1234]", {0, 5, false, "", 5, {}}},
      {"Show 12v2 (720p)", {0, 12, false, "", 12, {}}},
      {"[Group] Show 480 [1080p]", {0, 0, false, "", 0, {}}},
      {"[Group] Show 480 - 07 [1080p]", {0, 7, false, "", 7, {}}},
      {"Show Episode 12 720p", {0, 12, false, "", 12, {}}},
      {"Show Ep 360", {0, 0, false, "", 0, {}}},
      {"Show 07 720p", {0, 0, false, "", 0, {}}},
      {"", {}},
      {"/", {}},
  };
  api::PreparedMetadata empty;
  for (const auto& c : cases) {
    EXPECT_EQ(Extract(c.name, empty), c.want) << c.name;
  }
}

// Two FileList entries are enough to signal several videos. The pair E05E06 is not one explicit
// episode, so the pack rule clears Episode and Episodes and leaves season 1.
TEST(Extract, SecondVideoMakesMultiEpisodeNameAPack) {
  api::PreparedMetadata meta;
  meta.FileList = {"/r/Show.S01E05E06.1080p.mkv", "/r/extra.mkv"};
  EXPECT_EQ(Extract("/r/Show.S01E05E06.1080p", meta), (ExtractResult{1, 0, true, "", 0, {}}));
  // A range is not one explicit episode either.
  EXPECT_EQ(Extract("/r/Show.S01E05-06", meta), (ExtractResult{1, 0, true, "", 0, {}}));
  // One named episode stays an episode whatever lies beside it.
  EXPECT_EQ(Extract("/r/Show.S01E05", meta), (ExtractResult{1, 5, false, "", 0, {}}));
}

// The folder name is read first and sets season 2 without an episode. The file's S02E03 then comes
// too late: the paired parses are skipped once a season is known, and E03 does not match as a lone
// token.
TEST(Extract, SeasonFolderWithOneEpisodeFileIsAPack) {
  api::PreparedMetadata meta;
  meta.VideoPath = "/r/Show.S02.1080p/Show.S02E03.mkv";
  meta.FileList = {meta.VideoPath};
  EXPECT_EQ(Extract("/r/Show.S02.1080p", meta), (ExtractResult{2, 0, true, "", 0, {}}));
}

// The first name yields only a date, so season and episode are still 0 when the video's name is
// parsed.
TEST(Extract, VideoNameFillsWhatTheSourceLacks) {
  api::PreparedMetadata meta;
  meta.VideoPath = "/r/Show.2023.05.17/show.s04e09.mkv";
  EXPECT_EQ(Extract("/r/Show.2023.05.17", meta), (ExtractResult{4, 9, false, "2023-05-17", 0, {}}));
}

// The dated name has no season or episode of its own, which lets the record's 3 and 4 through.
TEST(Extract, RecordFillsSeasonAndEpisode) {
  api::PreparedMetadata meta;
  meta.Release.Season = 3;
  meta.Release.Episode = 4;
  EXPECT_EQ(Extract("Show.2023.05.17.720p", meta), (ExtractResult{3, 4, false, "2023-05-17", 0, {}}));
  // The name's own facts come first.
  EXPECT_EQ(Extract("Show.S01E02", meta), (ExtractResult{1, 2, false, "", 0, {}}));
}

// The tree mixes in what must not count: an .nfo file, a name without a dot and folders named like
// videos. The upper-case .MKV must count. A missing path and a plain file are both "not multiple",
// not errors.
TEST(Extract, FolderWithTwoVideosIsAPack) {
  testing::TempDir dir;
  dir.WriteFile("Show.S01.1080p/a.MKV", "x");
  dir.WriteFile("Show.S01.1080p/b.mp4", "x");
  dir.WriteFile("Show.S01.1080p/c.nfo", "x");
  dir.WriteFile("Show.S01.1080p/Extras.mkv/inner.mkv", "x");
  dir.WriteFile("Show.1x05/a.mkv", "x");
  dir.WriteFile("Show.1x05/readme", "x");
  api::PreparedMetadata none;
  EXPECT_TRUE(internal::hasMultipleVideos(dir.Join("Show.S01.1080p").string(), {}));
  EXPECT_FALSE(internal::hasMultipleVideos(dir.Join("Show.1x05").string(), {}));
  EXPECT_FALSE(internal::hasMultipleVideos(dir.Join("missing").string(), {}));
  EXPECT_FALSE(internal::hasMultipleVideos(dir.Join("Show.1x05/a.mkv").string(), {}));
  // A folder entry named like a video is not counted.
  dir.WriteFile("Only/one.mkv", "x");
  dir.WriteFile("Only/folder.mkv/x", "x");
  EXPECT_FALSE(internal::hasMultipleVideos(dir.Join("Only").string(), {}));

  dir.WriteFile("Show.E05.1080p/a.mkv", "x");
  dir.WriteFile("Show.E05.1080p/b.mkv", "x");
  // Two videos, but the name names one episode: not a pack.
  EXPECT_FALSE(Extract(dir.Join("Show.E05.1080p").string(), none).TVPack);
  // This one is a pack on two grounds, the bare S01 and the two videos.
  EXPECT_TRUE(Extract(dir.Join("Show.S01.1080p").string(), none).TVPack);
}

// The range forms with -, + and & must give false even where the second number lacks its E.
TEST(ExplicitSingleEpisode, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},          {"Show.S01E05", true}, {"Show.S01E05E06", false}, {"Show E01-E02", false},
      {"Show E01 + 02", false}, {"Show E1&E2", false}, {"Show.1x05", true}, {"Show.E05", true},
      {"Show.S01", false},  {"  Show.S01E05  ", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(internal::hasExplicitSingleEpisodeToken(text), want) << text;
}

// The impossible 30 February ends the search, although a valid date follows. 1900 is no leap year,
// as it divides by 100 but not by 400; 2000 is one.
TEST(Parses, DailyDateTakesOnlyTheFirstMatch) {
  EXPECT_EQ(internal::parseDailyDate("Show.2023.02.30.2023.03.01"), "");
  EXPECT_EQ(internal::parseDailyDate("Show 1900-02-29"), "");
  EXPECT_EQ(internal::parseDailyDate("Show 2000-02-29"), "2000-02-29");
}

// S00 reads as 0 and is passed over, first for a later S token and then for the word form. The
// 20-digit season overflows int64_t and so also reads as 0.
TEST(Parses, SeasonOnlySkipsZero) {
  EXPECT_EQ(internal::parseSeasonOnly("Show S00 S03"), 3);
  EXPECT_EQ(internal::parseSeasonOnly("Show S00 Season 5"), 5);
  EXPECT_EQ(internal::parseSeasonOnly("Show Season 99999999999999999999"), 0);
}

}  // namespace
}  // namespace pomex::metadata::seasonep
