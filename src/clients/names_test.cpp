/*
 * Checks how a prepared release becomes the names to search a client for, and when a torrent's
 * name counts as that release. A small builder makes the release records from a source path, a
 * file list and a disc type. Search terms and name matches run from tables whose row name is
 * printed on failure, and the extension rules beneath them are checked directly.
 */
#include <gtest/gtest.h>

#include "clients/internal.h"

namespace pomex::clients::internal {
namespace {

api::PreparedMetadata release(std::string source, std::vector<std::string> files, std::string disc = "") {
  api::PreparedMetadata m;
  m.SourcePath = std::move(source);
  m.FileList = std::move(files);
  m.DiscType = std::move(disc);
  return m;
}

TEST(ExtensionTest, WhatCountsAsAnExtension) {
  // The leading dot is optional: "mkv" passes just as ".mkv" does.
  for (const char* yes : {".mkv", "mkv", ".m2ts", ".mp4a"}) EXPECT_TRUE(looksLikeFileExtension(yes)) << yes;
  for (const char* no : {".7z", ".x", ".web-dl", ".", ""}) EXPECT_FALSE(looksLikeFileExtension(no)) << no;
  EXPECT_EQ(extensionlessSearchBase("Movie.2020.mkv"), "Movie.2020");
  // An empty result means there is no shorter name to search for. Here nothing would be left
  // before the extension; in the next case the dot belongs to a directory, and in the last one the
  // text after the final dot, WEB-DL-GRP, is no extension.
  EXPECT_EQ(extensionlessSearchBase(".mkv"), "");
  EXPECT_EQ(extensionlessSearchBase("dir.mkv/file"), "");
  EXPECT_EQ(extensionlessSearchBase("Show.S01.1080p.WEB-DL-GRP"), "");
}

TEST(SearchTermsTest, FourKindsOfRelease) {
  struct Case {
    const char* name;
    api::PreparedMetadata meta;
    std::vector<std::string> want;
  };
  std::vector<Case> cases = {
      {"single file", release("/m/Movie.2020.1080p.BluRay.x264-GRP.mkv", {"/m/Movie.2020.1080p.BluRay.x264-GRP.mkv"}),
       {"Movie.2020.1080p.BluRay.x264-GRP.mkv", "Movie.2020.1080p.BluRay.x264-GRP"}},
      {"folder with one file", release("/m/Folder", {"/m/Folder/file.mkv"}), {"Folder", "file.mkv", "file"}},
      {"folder of many", release("/m/Show.S01.1080p.WEB-DL-GRP", {"a", "b"}), {"Show.S01.1080p.WEB-DL-GRP"}},
      {"folder with extension-like end", release("/m/Movie.Final", {"a", "b"}), {"Movie.Final", "Movie"}},
      {"disc", release("/m/Disc.Name.mkv", {}, "BDMV"), {"Disc.Name.mkv"}},
      {"brackets and symbols", release("/m/[GRP] Movie (2020)", {"a", "b"}), {".GRP. Movie (2020)"}},
      {"plus sign", release("/m/Movie+Extras", {"a", "b"}), {"MovieExtras"}},
      {"dot path", release(".", {"a", "b"}), {}},
  };
  // Whole vectors are compared, so order and repeats count: the full name comes before its
  // shortened form, and a single file whose source path and listed path are the same gives its
  // name once.
  for (const Case& c : cases) EXPECT_EQ(buildSearchTerms(c.meta), c.want) << c.name;
}

TEST(NameMatchTest, Rules) {
  struct Case {
    const char* name;
    api::PreparedMetadata meta;
    std::string torrent;
    bool want;
  };
  auto single = release("/m/Movie.2020.1080p.BluRay.x264-GRP.mkv", {"/m/Movie.2020.1080p.BluRay.x264-GRP.mkv"});
  auto many = release("/m/Show.S01.1080p.WEB-DL-GRP", {"a", "b", "c"});
  // This release and the next differ only in their file list. "Movie" must be refused when two
  // files are listed and accepted when none are.
  auto finalMany = release("/m/Movie.Final", {"a", "b"});
  auto finalNone = release("/m/Movie.Final", {});
  auto inFolder = release("/m/Folder", {"/m/Folder/file.mkv"});
  auto disc = release("/m/The.Disc", {}, "BDMV");
  std::vector<Case> cases = {
      {"without extension", single, "Movie.2020.1080p.BluRay.x264-GRP", true},
      {"canonical", single, "movie 2020 1080p bluray x264 grp", true},
      {"pack canonical", many, "Show S01 1080p WEB DL GRP", true},
      {"shortened name, files listed", finalMany, "Movie", false},
      {"shortened name, no files", finalNone, "Movie", true},
      {"folder", inFolder, "Folder", true},
      {"file", inFolder, "file.mkv", true},
      {"file without extension", inFolder, "file", true},
      {"disc other case", disc, "the.disc", true},
      {"disc canonical", disc, "The Disc", true},
      {"other", disc, "Other", false},
      {"blank", single, "  ", false},
      {"accented letters", release("/m/Amélie.2001", {"a", "b"}), "amélie 2001", true},
  };
  for (const Case& c : cases) EXPECT_EQ(torrentNameMatches(c.torrent, c.meta), c.want) << c.name;
  // "+++" has nothing left in canonical form, so equality can't rest on that form alone: the name
  // must still equal itself and differ from "---".
  EXPECT_EQ(canonicalTorrentName("+++"), "");
  EXPECT_TRUE(torrentNameEquals("+++", "+++"));
  EXPECT_FALSE(torrentNameEquals("+++", "---"));
  qbittorrent::Torrent t;
  // The name is made useless on purpose, so the match has to come from the last part of the
  // content path.
  t.Name = "something else";
  t.ContentPath = "/downloads/Show.S01.1080p.WEB-DL-GRP";
  EXPECT_TRUE(torrentMatchesMeta(t, many));
}

}  // namespace
}  // namespace pomex::clients::internal
