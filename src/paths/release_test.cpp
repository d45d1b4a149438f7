/*
 * Checks the folder naming, the ownership records and the summary names against literal results.
 * The naming tests use no disk, while the folder tests work below a TempDir and depend on the
 * order of their calls, since the first ReleaseTempDir call for a name claims the plain folder and
 * later ones see that record. Source paths such as /media/a/Movie.mkv are used only as text and
 * need not exist.
 */
#include "paths/release.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace pomex::paths {
namespace {

namespace fs = std::filesystem;

// A year of 0 and empty strings stand for absent parts, which releaseBaseName leaves out.
api::PreparedMetadata WithRelease(std::string title, std::string alt, int64_t year, std::string source,
                                  std::string type, std::string group) {
  api::PreparedMetadata meta;
  meta.Release.Title = std::move(title);
  meta.Release.Alt = std::move(alt);
  meta.Release.Year = year;
  meta.Release.Source = std::move(source);
  meta.Release.Type = std::move(type);
  meta.Release.Group = std::move(group);
  return meta;
}

TEST(ReleaseTempBaseTest, FromSourcePath) {
  // With an empty parsed release, the paths without a usable last element end at "content", so the
  // fallback is easy to tell from a name taken from the path.
  const api::PreparedMetadata none;
  struct Case {
    std::string_view source, want;
  };
  const Case cases[] = {
      {"/media/Movie.2020.1080p.BluRay.x264-GRP.mkv", "Movie.2020.1080p.BluRay.x264-GRP.mkv"},
      {"/media/Movie.2020/", "Movie.2020"},
      {"/media/My Movie [2020] (x).mkv", "My_Movie__2020___x_.mkv"},
      // One "_" per character, whatever its byte length.
      {"/media/Amélie 天.mkv", "Am_lie__.mkv"},
      {"/media/bad\xff.mkv", "bad_.mkv"},
      // A backslash is part of the name on Linux.
      {"/media/a\\b.mkv", "a_b.mkv"},
      {"/", "content"},
      {".", "content"},
      {"", "content"},
      {"..", "content"},
      {"/media/..", "content"},
      {"/media/x/..", "media"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReleaseTempBase(c.source, none), c.want) << c.source;
}

TEST(ReleaseTempBaseTest, FromParsedRelease) {
  struct Case {
    api::PreparedMetadata meta;
    std::string_view want;
  };
  // The first case trims the ends of title and group but turns the inner space into "_". The
  // fourth has no title or alternative, so year, source and group are ignored. In the last, ".."
  // passes releaseBaseName as a title and is stopped only by sanitizeName.
  const Case cases[] = {
      {WithRelease(" The Movie ", "", 2020, "BluRay", "REMUX", " GRP "), "The_Movie.2020.BluRay.REMUX-GRP"},
      {WithRelease("Film", "Other", 0, "BluRay", "bluray", ""), "Film.BluRay"},
      {WithRelease("  ", "Alt Name", 1999, "", "", ""), "Alt_Name.1999"},
      {WithRelease("", "", 2020, "WEB", "WEB-DL", "GRP"), "content"},
      {WithRelease("..", "", 0, "", "", ""), "content"},
  };
  // The source "/" has no last element, which forces the name to come from the parsed release.
  for (const Case& c : cases) EXPECT_EQ(ReleaseTempBase("/", c.meta), c.want) << c.want;
}

TEST(ReleaseTempDirTest, CreatesPrivateFolder) {
  pomex::testing::TempDir dir;
  const std::string tmp = dir.Join("tmp").string();
  // The blanks around the root must be trimmed; left in, the trailing one would name another
  // folder, "tmp ".
  auto folder = ReleaseTempDir(" " + tmp + " ", "/media/Movie.mkv", {});
  ASSERT_TRUE(folder.has_value()) << folder.error().Message();
  EXPECT_EQ(folder->Base, "Movie.mkv");
  EXPECT_EQ(folder->Path, tmp + "/Movie.mkv");
  struct stat st {};
  ASSERT_EQ(::stat(folder->Path.c_str(), &st), 0);
  // An exact comparison works because a usual umask such as 022 takes no bits from 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Two releases with one file name in different folders must not share screenshots or a
// torrent; each keeps finding its own folder, and cleanup-style lookups find the same one.
TEST(ReleaseTempDirTest, SameNameFromAnotherPathGetsItsOwnFolder) {
  pomex::testing::TempDir dir;
  const std::string tmp = dir.Join("tmp").string();
  // The first call records /media/a as owner of the plain name, which is what pushes the second to
  // a tagged one; swapping the calls would swap the results.
  auto first = ReleaseTempDir(tmp, "/media/a/Movie.mkv", {});
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  auto second = ReleaseTempDir(tmp, "/media/b/Movie.mkv", {});
  ASSERT_TRUE(second.has_value()) << second.error().Message();
  EXPECT_EQ(first->Path, tmp + "/Movie.mkv");
  EXPECT_NE(second->Path, first->Path);
  EXPECT_TRUE(second->Base.starts_with("Movie.mkv~")) << second->Base;
  EXPECT_EQ(second->Path, tmp + "/" + second->Base);

  auto againFirst = ReleaseTempDir(tmp, "/media/a/Movie.mkv", {});
  // The doubled slash is cleaned out of the owner key, so the tag and the folder are the same as
  // before.
  auto againSecond = ReleaseTempDir(tmp, "/media/b//Movie.mkv", {});
  ASSERT_TRUE(againFirst && againSecond);
  EXPECT_EQ(againFirst->Path, first->Path);
  EXPECT_EQ(againSecond->Path, second->Path);
  // ReleaseTempPath has to read the records written above to tell the two paths apart.
  EXPECT_EQ(ReleaseTempPath(tmp, "/media/b/Movie.mkv", {}).value_or(""), second->Path);
  EXPECT_EQ(ReleaseTempPath(tmp, "/media/a/Movie.mkv", {}).value_or(""), first->Path);
  // The record is the cleaned absolute path and one newline; folders already on disk rely on this
  // form.
  EXPECT_EQ(dir.ReadFile("tmp/Movie.mkv/.release-path"), "/media/a/Movie.mkv\n");
}

TEST(ReleaseTempDirTest, AnUnrecordedFolderKeepsWorkingForItsRelease) {
  pomex::testing::TempDir dir;
  const std::string tmp = dir.Join("tmp").string();
  // A folder from before folders recorded their release, with its screenshots.
  dir.WriteFile("tmp/Movie.mkv/Movie.mkv-01.png", "png");
  // Asked before any ReleaseTempDir call, so that the next check can show that a lookup leaves no
  // record.
  EXPECT_EQ(ReleaseTempPath(tmp, "/media/a/Movie.mkv", {}).value_or(""), tmp + "/Movie.mkv");
  EXPECT_FALSE(std::filesystem::exists(tmp + "/Movie.mkv/.release-path"));  // nothing recorded
  // This call claims the old folder for /media/a and keeps the screenshot in it.
  auto kept = ReleaseTempDir(tmp, "/media/a/Movie.mkv", {});
  ASSERT_TRUE(kept.has_value()) << kept.error().Message();
  EXPECT_EQ(kept->Path, tmp + "/Movie.mkv");
  EXPECT_TRUE(std::filesystem::exists(kept->Path + "/Movie.mkv-01.png"));
  // Now the record names /media/a, so this path is sent to a tagged folder. Had it asked first, it
  // would have received the old one.
  auto other = ReleaseTempDir(tmp, "/media/b/Movie.mkv", {});
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->Path, kept->Path);
  // A release path without a name of its own shares nothing either.
  EXPECT_EQ(ReleaseTempDir(tmp, "", {}).value().Path, tmp + "/content");
}

TEST(ReleaseTempDirTest, Failures) {
  auto blank = ReleaseTempDir("  ", "/media/x", {});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "paths: tmp root is required");
  pomex::testing::TempDir dir;
  dir.WriteFile("tmp", "not a folder");
  // With a plain file in place of the tmp folder, the marker counts as absent, so the failure
  // comes from creating the folder and carries that message.
  auto blocked = ReleaseTempDir(dir.Join("tmp").string(), "/media/x", {});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().Message().starts_with("paths: create tmp dir: ")) << blocked.error().Message();
}

TEST(BDMVSummaryTest, Names) {
  EXPECT_EQ(BDMVPlaylistKey("00800.mpls"), "00800.MPLS");
  EXPECT_EQ(BDMVSummaryFilename("00800.mpls"), "BD_SUMMARY_00800.MPLS.txt");
  // Backslashes split the playlist path here, unlike in pathutil, where they are ordinary
  // characters.
  EXPECT_EQ(BDMVExtSummaryFilename("BDMV\\PLAYLIST\\00800.mpls"), "BD_SUMMARY_EXT_00800.MPLS.txt");
  EXPECT_EQ(BDMVFullSummaryFilename("00800"), "BD_SUMMARY_FULL_00800.MPLS.txt");
  EXPECT_EQ(BDMVSummaryFilename(" "), "");
  // An empty playlist must not come back as the folder path.
  EXPECT_EQ(BDMVSummaryPath("/x/tmp/rel", ""), "");
  EXPECT_EQ(BDMVSummaryPath(" /x/tmp/rel/ ", "00800"), "/x/tmp/rel/BD_SUMMARY_00800.MPLS.txt");
  EXPECT_EQ(BDMVExtSummaryPath("/x", "1.mpls"), "/x/BD_SUMMARY_EXT_1.MPLS.txt");
  // An empty folder gives the bare name, without a leading "/".
  EXPECT_EQ(BDMVFullSummaryPath("", "1.mpls"), "BD_SUMMARY_FULL_1.MPLS.txt");
}

TEST(BDMVSummaryTest, PrimaryPlaylist) {
  api::PreparedMetadata meta;
  meta.SourcePath = "/discs/MY_DISC";
  pomex::testing::TempDir dir;
  const std::string tmp = dir.Join("tmp").string();
  EXPECT_EQ(PrimaryBDMVPlaylist(meta), "");
  auto none = PrimaryBDMVSummaryPath(tmp, meta);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");
  // The empty result has to come back before anything is created, the tmp root included.
  EXPECT_FALSE(fs::exists(tmp));

  meta.SelectedBDMVPlaylists.resize(2);
  meta.SelectedBDMVPlaylists[0].File = "00801.mpls";
  // The lower number comes second to show that the order of selection counts, not the order of
  // names.
  meta.SelectedBDMVPlaylists[1].File = "00001.mpls";
  EXPECT_EQ(PrimaryBDMVPlaylist(meta), "00801.mpls");
  auto path = PrimaryBDMVSummaryPath(tmp, meta);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, tmp + "/MY_DISC/BD_SUMMARY_00801.MPLS.txt");
  EXPECT_TRUE(fs::is_directory(tmp + "/MY_DISC"));
  // Once a playlist is selected the root is needed, and the error of ReleaseTempDir reaches the
  // caller.
  EXPECT_FALSE(PrimaryBDMVSummaryPath(" ", meta).has_value());
}

}  // namespace
}  // namespace pomex::paths
