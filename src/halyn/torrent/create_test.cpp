/*
 * Runs Create on small trees in a temporary folder and reads the written .torrent back to check
 * it. Opts supplies quiet, private options, Load parses the output file and Paths flattens its
 * file list for comparison. The tests go from layout, order and filters through special files,
 * empty input and naming to the size limit. Options objects are reused and altered within a test,
 * so a later step inherits what earlier ones set.
 */
#include "halyn/torrent/create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "halyn/torrent/metainfo.h"
#include "testing/temp_dir.h"

namespace pomex::halyn::torrent {
namespace {

namespace fs = std::filesystem;

CreateOptions Opts(const fs::path& path, const fs::path& out) {
  CreateOptions o;
  o.Path = path.string();
  o.OutputPath = out.string();
  o.IsPrivate = true;
  o.Quiet = true;
  return o;
}

// A load failure is recorded without stopping the test; the empty MetaInfo lets the caller go on.
MetaInfo Load(const std::string& path) {
  Result<MetaInfo> mi = MetaInfo::Load(path);
  EXPECT_TRUE(mi) << (mi ? "" : mi.error().Message());
  return mi ? *mi : MetaInfo{};
}

// One string per file, its path elements joined by "/": {"A", "z.mkv"} gives "A/z.mkv".
std::vector<std::string> Paths(const Info& info) {
  std::vector<std::string> out;
  for (const FileInfo& f : info.Files) {
    std::string p;
    for (const std::string& e : f.Path) p += (p.empty() ? "" : "/") + e;
    out.push_back(p);
  }
  return out;
}

// A file root gets "length" and a folder root gets "files", even with a single file in it. The
// summary follows: Files is 0 for the first, Size is 0 for the second.
TEST(CreateTest, SingleFileAndFolderLayouts) {
  testing::TempDir dir;
  dir.WriteFile("single.bin", std::string(70000, 's'));
  dir.WriteFile("one/only.bin", "x");
  Result<TorrentInfo> single = Create(Opts(dir.Join("single.bin"), dir.Join("s.torrent")));
  ASSERT_TRUE(single) << single.error().Message();
  EXPECT_EQ(single->Path, dir.Join("s.torrent").string());
  EXPECT_EQ(single->Size, 70000);
  EXPECT_EQ(single->Files, 0);
  MetaInfo mi = Load(single->Path);
  EXPECT_EQ(mi.InfoHashHex(), single->InfoHash);
  Info info = *mi.UnmarshalInfo();
  EXPECT_EQ(info.Name, "single.bin");
  EXPECT_EQ(info.PieceLength, 32768);
  // 70000 bytes fill two pieces of 32768 and leave 4464 for a third.
  EXPECT_EQ(info.NumPieces(), 3);
  EXPECT_EQ(info.Private, 1);
  EXPECT_EQ(mi.CreatedBy, CreatedByText(""));
  EXPECT_EQ(mi.CreatedBy, "halyn/ (https://github.com/pomex-dev/halyn)");
  EXPECT_NE(mi.CreationDate, 0);
  EXPECT_TRUE(mi.Announce.empty());

  Result<TorrentInfo> folder = Create(Opts(dir.Join("one"), dir.Join("o.torrent")));
  ASSERT_TRUE(folder) << folder.error().Message();
  info = *Load(folder->Path).UnmarshalInfo();
  EXPECT_EQ(Paths(info), std::vector<std::string>{"only.bin"});
  EXPECT_EQ(folder->Files, 1);
  EXPECT_EQ(folder->Size, 0);
}

// The tree holds links to a file, to a folder and to nothing, plus names that are dropped without
// any pattern being set. Of the links, only the one to a file is listed.
TEST(CreateTest, FolderContentOrderFiltersAndLinks) {
  testing::TempDir dir;
  dir.WriteFile("rel/b.mkv", "bbbb");
  dir.WriteFile("rel/A/z.mkv", "zz");
  dir.WriteFile("rel/a/zero.mkv", "");
  dir.WriteFile("rel/Thumbs.db", "junk");
  dir.WriteFile("rel/old.torrent", "junk");
  dir.WriteFile("rel/@eaDir/meta.mkv", "junk");
  dir.WriteFile("outside/target.mkv", "tttttt");
  fs::create_symlink(dir.Join("outside/target.mkv"), dir.Join("rel/link.mkv"));
  fs::create_symlink(dir.Join("outside"), dir.Join("rel/linkdir"));
  fs::create_symlink(dir.Join("missing"), dir.Join("rel/broken.mkv"));
  Result<TorrentInfo> t = Create(Opts(dir.Join("rel"), dir.Join("r.torrent")));
  ASSERT_TRUE(t) << t.error().Message();
  Info info = *Load(t->Path).UnmarshalInfo();
  EXPECT_EQ(info.Name, "rel");
  // Ordered by the on-disk path: the link sorts by its target under outside/, before rel/;
  // "A" < "a" < "b" bytewise; the zero-length file is listed with length 0.
  EXPECT_EQ(Paths(info), (std::vector<std::string>{"link.mkv", "A/z.mkv", "a/zero.mkv", "b.mkv"}));
  ASSERT_EQ(info.Files.size(), 4u);
  EXPECT_EQ(info.Files[0].Length, 6);
  EXPECT_EQ(info.Files[2].Length, 0);
  // All content fits in one piece, so the single hash covers the bytes run together in list order:
  // 6, 2, 0 and 4.
  EXPECT_EQ(info.Pieces, SHA1("ttttttzzbbbb"));

  CreateOptions o = Opts(dir.Join("rel"), dir.Join("inc.torrent"));
  o.IncludePatterns = {"b.*"};
  t = Create(o);
  ASSERT_TRUE(t);
  EXPECT_EQ(Paths(*Load(t->Path).UnmarshalInfo()), std::vector<std::string>{"b.mkv"});

  o = Opts(dir.Join("rel"), dir.Join("exc.torrent"));
  // Patterns ignore letter case, so "A" drops both A/ and a/.
  o.ExcludePatterns = {"A", "link.mkv"};
  t = Create(o);
  ASSERT_TRUE(t);
  EXPECT_EQ(Paths(*Load(t->Path).UnmarshalInfo()), std::vector<std::string>{"b.mkv"});

  // The pattern has no closing bracket. In name order a folder comes before any file here, so the
  // error is the one for directory patterns.
  o.ExcludePatterns = {"[bad"};
  t = Create(o);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message().rfind("error walking path: error processing directory patterns for ", 0), 0u);
}

// Opening a pipe that has no writer blocks, so a walker that let it through would hang this test.
TEST(CreateTest, SkipsSpecialFilesInsteadOfBlocking) {
  testing::TempDir dir;
  dir.WriteFile("rel/a.mkv", "abc");
  ASSERT_EQ(::mkfifo(dir.Join("rel/pipe").c_str(), 0600), 0);
  Result<TorrentInfo> t = Create(Opts(dir.Join("rel"), dir.Join("f.torrent")));
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(Paths(*Load(t->Path).UnmarshalInfo()), std::vector<std::string>{"a.mkv"});
}

// Files exist, yet their lengths add up to 0, and no torrent may be written. A missing path fails
// earlier, in Create's own check, with another message.
TEST(CreateTest, EmptyContentFails) {
  testing::TempDir dir;
  dir.WriteFile("e/a", "");
  dir.WriteFile("e/b/c", "");
  Result<TorrentInfo> t = Create(Opts(dir.Join("e"), dir.Join("e.torrent")));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "input path \"" + dir.Join("e").string() +
                                     "\" contains no files or only empty files, cannot create torrent");
  t = Create(Opts(dir.Join("nothing"), dir.Join("n.torrent")));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message().rfind("invalid path \"", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.Join("e.torrent")));
}

TEST(CreateTest, TopLevelKeysAndNaming) {
  testing::TempDir dir;
  fs::path content = dir.WriteFile("Movie.mkv", "data");
  CreateOptions o;
  o.Quiet = true;
  o.Path = content.string();
  // OutputDir wins over OutputPath and is created with its parents; the single tracker adds the
  // prefix "example_".
  o.OutputDir = dir.Join("out/deep").string();
  o.OutputPath = dir.Join("ignored").string();
  o.TrackerURLs = {"https://tracker.example.org/announce"};
  o.Comment = "c";
  o.Source = "SRC";
  o.WebSeeds = {"https://seed/1"};
  o.NoDate = true;
  o.Version = "1.2";
  Result<TorrentInfo> t = Create(o);
  ASSERT_TRUE(t) << t.error().Message();
  EXPECT_EQ(t->Path, dir.Join("out/deep/example_Movie.mkv.torrent").string());
  EXPECT_EQ(t->Announce, o.TrackerURLs[0]);
  MetaInfo mi = Load(t->Path);
  EXPECT_EQ(mi.Announce, o.TrackerURLs[0]);
  EXPECT_TRUE(mi.AnnounceList.empty());
  EXPECT_EQ(mi.Comment, "c");
  EXPECT_EQ(mi.CreationDate, 0);
  EXPECT_EQ(mi.CreatedBy, "halyn/1.2 (https://github.com/pomex-dev/halyn)");
  EXPECT_EQ(mi.UrlList, o.WebSeeds);
  Info info = *mi.UnmarshalInfo();
  EXPECT_EQ(info.Source, "SRC");
  EXPECT_EQ(info.Private, 0);  // written as 0, not left out
  EXPECT_NE(mi.InfoBytes.find("7:privatei0e"), std::string::npos);

  // From here on OutputPath decides the name, and with two trackers AnnounceList holds one tier
  // for each.
  o.OutputDir.clear();
  o.TrackerURLs.push_back("https://other.example.net/a");
  o.NoCreator = true;
  o.OutputPath = dir.Join("X.TORRENT").string();
  t = Create(o);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Path, dir.Join("X.TORRENT.torrent").string());
  mi = Load(t->Path);
  EXPECT_TRUE(mi.CreatedBy.empty());
  ASSERT_EQ(mi.AnnounceList.size(), 2u);
  EXPECT_EQ(mi.AnnounceList[0], std::vector<std::string>{o.TrackerURLs[0]});
  EXPECT_EQ(mi.AnnounceList[1], std::vector<std::string>{o.TrackerURLs[1]});

  o.OutputPath = dir.Join("ent").string();
  o.Entropy = true;
  // Both runs write the same path, so the file read below is from the second; the random text sets
  // the hashes apart.
  Result<TorrentInfo> e1 = Create(o);
  Result<TorrentInfo> e2 = Create(o);
  ASSERT_TRUE(e1 && e2);
  EXPECT_NE(e1->InfoHash, e2->InfoHash);
  // "entropy" sorts before the other info keys, so it opens the dictionary; 64 is its length in
  // hexadecimal digits.
  EXPECT_EQ(Load(e1->Path).InfoBytes.rfind("d7:entropy64:", 0), 0u);
}

TEST(CreateTest, SizeLimitRaisesPieceLength) {
  testing::TempDir dir;
  fs::path content = dir.WriteFile("big.bin", std::string(4 << 20, 'q'));
  CreateOptions o = Opts(content, dir.Join("a.torrent"));
  o.NoDate = true;
  Result<TorrentInfo> base = Create(o);
  ASSERT_TRUE(base);
  const size_t base_size = fs::file_size(base->Path);
  EXPECT_EQ(base->Meta.UnmarshalInfo()->PieceLength, 1 << 15);
  // 2^15 gives 128 pieces, 2^16 halves their 2560 bytes; a limit in between takes exactly one step.
  o.MaxTorrentSize = base_size - 1000;
  o.MaxPieceLength = 27;
  // Halving 128 hashes of 20 bytes saves 1280 bytes, enough to get under a limit set 1000 below
  // the first size.
  Result<TorrentInfo> raised = Create(o);
  ASSERT_TRUE(raised) << raised.error().Message();
  EXPECT_EQ(raised->Meta.UnmarshalInfo()->PieceLength, 1 << 16);
  EXPECT_LE(fs::file_size(raised->Path), *o.MaxTorrentSize);

  // No piece length can help, as the other entries alone take more than 100 bytes; 100 / 1024
  // prints as 0.1.
  o.MaxTorrentSize = 100;
  Result<TorrentInfo> fail = Create(o);
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error().Message(), "unable to create torrent under size limit (0.1 KiB) even with maximum piece length");
}

TEST(CreateTest, ANTLimitFromTrackerURL) {
  testing::TempDir dir;
  // Many files make the file list itself too large, whatever the piece length.
  const std::string long_name(80, 'n');
  // 4000 names of over 80 bytes make more than 320000 bytes, above the limit of 250 * 1024 =
  // 256000.
  for (int i = 0; i < 4000; ++i) dir.WriteFile("many/" + long_name + std::to_string(i) + ".bin", "x");
  CreateOptions o = Opts(dir.Join("many"), dir.Join("m.torrent"));
  // MaxTorrentSize is not set in this test; the limit follows from the tracker URL.
  o.TrackerURLs = {"https://tracker.anthelion.me/key/announce"};
  Result<TorrentInfo> t = Create(o);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "unable to create torrent under size limit (250.0 KiB) even with maximum piece length");
}

}  // namespace
}  // namespace pomex::halyn::torrent
