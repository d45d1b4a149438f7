/*
 * Exercises the glob matcher, the pattern filter built on it and the season pack analysis, mostly
 * through tables of inputs and expected answers. No files are touched: paths are plain strings,
 * and where entries are needed, their lengths and offsets are dummies.
 */
#include "halyn/torrent/patterns.h"

#include <gtest/gtest.h>

#include "halyn/torrent/glob.h"
#include "halyn/torrent/season_pack.h"

namespace pomex::halyn::torrent {
namespace {

TEST(GlobTest, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool want;
  };
  const Case cases[] = {
      {"**/*.mkv", "a.mkv", true},
      {"**/*.mkv", "d/e/a.mkv", true},
      {"**/*.mkv", "a.mkv.txt", false},
      {"*.mkv", "d/a.mkv", false},
      {"a/**", "a", true},
      {"a/**", "a/b/c", true},
      {"a/**/c", "a/c", true},
      {"a/**/c", "a/x/y/c", true},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"a?c", "a\xc3\xa9" "c", true},  // one character, two bytes
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"{a,b}.txt", "b.txt", true},
      {"{a,b}.txt", "c.txt", false},
      {"{S01/Ep[{]1[}][*].mkv}", "S01/Ep{1}*.mkv", true},
      {"{S01/Ep[{]1[}][*].mkv}", "S01/Ep{1}x.mkv", false},
      {"{x,{y,z}}", "z", true},
      {"[[]x]", "[x]", true},
      {"a\\b", "a\\b", true},  // a backslash is a plain character
  };
  for (const Case& c : cases) {
    Result<bool> got = GlobMatch(c.pattern, c.path);
    ASSERT_TRUE(got) << c.pattern;
    EXPECT_EQ(*got, c.want) << c.pattern << " vs " << c.path;
  }
  // An unclosed class, an unclosed brace, a stray closing brace and an empty class must each give
  // an error instead of a plain mismatch.
  for (const char* bad : {"[abc", "{a,b", "a}b", "[]"}) {
    Result<bool> got = GlobMatch(bad, "x");
    ASSERT_FALSE(got) << bad;
    EXPECT_TRUE(errors::Is(got.error(), ErrBadPattern));
  }
}

TEST(PatternsTest, SplitAndNormalize) {
  EXPECT_EQ(splitPatterns(" a , b,,{c,d} ,e"), (std::vector<std::string>{"a", "b", "{c,d}", "e"}));
  EXPECT_EQ(normalizePattern(" *.mkv "), "**/*.mkv");
  EXPECT_EQ(normalizePattern("dir/*.mkv"), "dir/*.mkv");
  // Already starts with "**", so nothing is put in front although it has no slash.
  EXPECT_EQ(normalizePattern("**x"), "**x");
  EXPECT_EQ(normalizePattern(""), "");
}

TEST(PatternsTest, ShouldIgnoreEntry) {
  using V = std::vector<std::string>;
  struct Case {
    const char* rel;
    bool dir;
    V exclude, include;
    bool want;
  };
  const Case cases[] = {
      {"", false, {}, {}, false},
      {"Movie.mkv", false, {}, {}, false},
      {"sub/Thumbs.db", false, {}, {}, true},
      {"myThumbs.db", false, {}, {}, true},
      {"x/@eaDir/a.mkv", false, {}, {}, true},
      {"@EADIR", true, {}, {}, true},
      {"a.TORRENT", false, {}, {}, true},
      {"a.nfo", false, {}, {"*.mkv"}, true},
      {"deep/dir/a.MKV", false, {}, {"*.mkv"}, false},
      {"deep", true, {}, {"*.mkv"}, false},  // folders are still walked
      {"a.nfo", false, {"*.nfo"}, {"*.mkv"}, true},
      {"a.mkv", false, {"*.mkv"}, {"*.mkv,*.nfo"}, false},  // include wins
      {"x/Sample", true, {"sample"}, {}, true},
      {"x/Sample/a.mkv", false, {"sample"}, {}, false},
      {"a/extras/b", true, {"**/extras/**"}, {}, true},
      {"extras", true, {"**/extras/**"}, {}, true},
      {"a.mkv", false, {"{a,b}.mkv"}, {}, true},
  };
  for (const Case& c : cases) {
    Result<bool> got = shouldIgnoreEntry(c.rel, c.dir, c.exclude, c.include);
    ASSERT_TRUE(got) << c.rel;
    EXPECT_EQ(*got, c.want) << c.rel;
  }
  // Tests that the Result holds an error, not that its value is false.
  EXPECT_FALSE(shouldIgnoreEntry("a.mkv", false, {"[bad"}, {}));
  EXPECT_TRUE(shouldIgnoreDir("/data/@eaDir/x"));
  // An ignored folder name must equal the whole path element; merely ending in it is not enough.
  EXPECT_FALSE(shouldIgnoreDir("/data/x@eadir"));
}

std::vector<fileEntry> Files(std::initializer_list<const char*> paths) {
  std::vector<fileEntry> out;
  for (const char* p : paths) out.push_back({p, 1, 0});
  return out;
}

TEST(SeasonPackTest, Analysis) {
  std::vector<fileEntry> files;
  for (int e = 1; e <= 10; ++e) {
    // Leaves out episode 5, so 9 episodes with a highest number of 10 show one gap and make the
    // pack suspicious.
    if (e == 5) continue;
    files.push_back({"/tv/Show.S01.1080p/Show.S01E" + std::string(e < 10 ? "0" : "") + std::to_string(e) + ".mkv", 1, 0});
  }
  SeasonPackInfo info = AnalyzeSeasonPack(files);
  EXPECT_EQ(info.Season, 1);
  EXPECT_EQ(info.MaxEpisode, 10);
  EXPECT_EQ(info.MissingEpisodes, std::vector<int>{5});
  EXPECT_EQ(info.Episodes.size(), 9u);
  EXPECT_TRUE(info.IsSeasonPack);
  EXPECT_TRUE(info.IsSuspicious);

  // One file may hold two episodes: E01E02 counts as 1 and 2, which closes the run up to 3.
  info = AnalyzeSeasonPack(Files({"/tv/Season 2/Show.S02E01E02.mkv", "/tv/Season 2/Show.S02E03.mp4"}));
  EXPECT_EQ(info.Season, 2);
  EXPECT_EQ(info.Episodes, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(info.IsSuspicious);

  // A single episode is no pack, so the absent episodes 1 to 3 do not make it suspicious.
  info = AnalyzeSeasonPack(Files({"/tv/Season 3/Show.S03E04.mkv"}));
  EXPECT_EQ(info.Season, 3);
  EXPECT_FALSE(info.IsSeasonPack);
  EXPECT_FALSE(info.IsSuspicious);

  info = AnalyzeSeasonPack(Files({"/tv/Show.S01/a.avi", "/tv/Show.S01/b.avi"}));
  EXPECT_EQ(info.VideoFileCount, 0);
  EXPECT_FALSE(info.IsSeasonPack);

  // The season is not taken from the file name alone; the folder here names none, so it stays 0.
  info = AnalyzeSeasonPack(Files({"/movies/Film/Film.S01E02.mkv"}));
  EXPECT_EQ(info.Season, 0);

  EXPECT_EQ(extractMultiEpisodes("x.S01E03-E05.mkv"), (std::vector<int>{3, 4, 5}));
  // A range that runs backwards yields no episodes.
  EXPECT_EQ(extractMultiEpisodes("x.S01E05-03.mkv"), std::vector<int>{});
  EXPECT_EQ(extractSeasonEpisode("Best.s12e007.mkv"), std::make_pair(12, 7));
  EXPECT_EQ(detectSeasonNumber("/a/Show.Season.04.x"), 4);
  EXPECT_EQ(detectSeasonNumber("/a/Show.S05"), 5);
}

}  // namespace
}  // namespace pomex::halyn::torrent
