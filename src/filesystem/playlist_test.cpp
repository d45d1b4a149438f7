#include "filesystem/playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/error.h"
#include "bdinfo/fs/fs.h"
#include "dvdvideo/videots/vob_set.h"
#include "filesystem/filesystem.h"
#include "testing/dvd_title_disc.h"
#include "testing/iso_image.h"
#include "testing/temp_dir.h"
#include "testing/udf_folder.h"

namespace pomex::filesystem {
namespace {

namespace fs = std::filesystem;

void PutU16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xff);
}
void PutU32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
}

struct Item {
  std::string clip;  // empty: a zero-length item
  uint32_t in = 0, out = 0;
};

// An MPLS file laid out as the format says: header, then the play-list section with its items.
std::string BuildMPLS(const std::vector<Item>& items, bool zero_length = false) {
  const uint32_t start = 40;
  std::string s = "MPLS0200";
  PutU32(s, start);
  PutU32(s, 0);
  PutU32(s, 0);
  s.append(12, '\0');
  s.append(start - s.size(), '\0');
  std::string section;
  PutU16(section, 0);  // reserved
  PutU16(section, static_cast<uint16_t>(items.size()));
  PutU16(section, 0);  // sub-paths
  for (const Item& it : items) {
    if (it.clip.empty()) {
      PutU16(section, 0);
      continue;
    }
    std::string body = it.clip.substr(0, 5);
    body.resize(5, ' ');
    body += "M2TS";
    PutU16(body, 0);
    body += '\0';
    PutU32(body, it.in);
    PutU32(body, it.out);
    body.append(6, '\x7f');  // stream tables and angles are never read
    PutU16(section, static_cast<uint16_t>(body.size()));
    section += body;
  }
  PutU32(s, zero_length ? 0 : static_cast<uint32_t>(section.size()));
  if (!zero_length) s += section;
  return s;
}

TEST(PlaylistTest, DiscoverAndScore) {
  testing::TempDir dir;
  std::string bdmv = dir.Join("BDMV").string();
  dir.WriteFile("BDMV/STREAM/00001.M2TS", std::string(10, 'x'));
  dir.WriteFile("BDMV/STREAM/00002.m2ts", std::string(20, 'x'));
  // Clips 00002, 00001, 00002 with a zero-length item in between.
  dir.WriteFile("BDMV/PLAYLIST/00001.MPLS",
                BuildMPLS({{"00002", 0, 45000 * 60}, {"", 0, 0}, {"00001", 45000, 45000 * 2}, {"00002", 0, 45000}}));
  dir.WriteFile("BDMV/PLAYLIST/00002.mpls", BuildMPLS({}, true));
  dir.WriteFile("BDMV/PLAYLIST/notes.txt", "x");
  Result<std::vector<PlaylistInfo>> got = DiscoverPlaylists(Context(), bdmv);
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  // Highest score first: the empty playlist's items are every clip, none repeated.
  EXPECT_GE((*got)[0].Score, (*got)[1].Score);
  const PlaylistInfo& feature = (*got)[1];
  EXPECT_EQ(feature.File, "00001.MPLS");
  EXPECT_DOUBLE_EQ(feature.Duration, 62.0);
  EXPECT_EQ(feature.Items, (std::vector<PlaylistItem>{{"00001.m2ts", 10}, {"00002.m2ts", 20}, {"00002.m2ts", 20}}));
  double want = 40 * 20 / 107374182400.0 + 30 * 30 / 161061273600.0 + 20 * 62 / 14400.0 + 10.0 * 2 / 3;
  EXPECT_NEAR(feature.Score, want, 1e-9);
  // A playlist without items lists the whole STREAM folder.
  const PlaylistInfo& empty = (*got)[0];
  EXPECT_EQ(empty.File, "00002.mpls");
  EXPECT_DOUBLE_EQ(empty.Duration, 0);
  ASSERT_EQ(empty.Items.size(), 2u);
  EXPECT_EQ(empty.Items[0].Size, 10);
}

// The same disc recorded as a UDF image lists as its folder does, is taken as a Blu-ray disc, and
// counts as one file of its own size; a file named .iso that holds no disc is no disc.
TEST(PlaylistTest, DiscImageListsAsItsFolder) {
  testing::TempDir dir;
  dir.WriteFile("disc/BDMV/STREAM/00001.m2ts", std::string(10, 'x'));
  dir.WriteFile("disc/BDMV/STREAM/00002.m2ts", std::string(20, 'x'));
  dir.WriteFile("disc/BDMV/CLIPINF/00001.clpi", "HDMV0200");
  dir.WriteFile("disc/BDMV/PLAYLIST/00001.mpls", BuildMPLS({{"00002", 0, 45000 * 60}, {"00001", 45000, 45000 * 2}}));
  dir.WriteFile("disc/BDMV/PLAYLIST/00002.mpls", BuildMPLS({{"00001", 0, 45000 * 30}}));
  auto folder = DiscoverPlaylists(Context(), dir.Join("disc/BDMV").string());
  ASSERT_TRUE(folder) << folder.error().Message();
  for (bool bridge : {false, true}) {
    testing::UdfImageSpec spec = testing::UdfSpecFromFolder(dir.Join("disc"));
    spec.iso9660_bridge = bridge;
    const auto bytes = testing::BuildUDFImage(spec);
    const auto image = dir.WriteFile("Film.ISO", std::string(bytes.begin(), bytes.end())).string();
    auto got = DiscoverPlaylists(Context(), image);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->size(), folder->size());
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].File, (*folder)[i].File);
      EXPECT_EQ((*got)[i].Duration, (*folder)[i].Duration);
      EXPECT_EQ((*got)[i].Items, (*folder)[i].Items);
      EXPECT_EQ((*got)[i].Score, (*folder)[i].Score);
    }
    EXPECT_EQ(DetectDiscType(Context(), image).value_or("?"), "BDMV");
    EXPECT_EQ(SourceSize(Context(), image, "BDMV", {}, "").value_or(-1), int64_t(bytes.size()));
  }
  EXPECT_EQ(DetectDiscType(Context(), dir.Join("disc").string()).value_or("?"), "BDMV");
}

// An .iso is the disc its file system holds. One no disc reader can open is no release: Open says
// which reader refused it and why, instead of taking it as a file without a disc structure.
TEST(PlaylistTest, ImagesByWhatTheyHold) {
  testing::TempDir dir;
  dir.WriteFile("plain/readme.txt", "x");
  dir.WriteFile("bdmv/BDMV/readme.txt", "x");
  const auto noBDMV = testing::BuildUDFImage(testing::UdfSpecFromFolder(dir.Join("plain")));
  const auto bdmvOnly = testing::BuildUDFImage(testing::UdfSpecFromFolder(dir.Join("bdmv")));
  // Cut past its first anchor, the image opens: only its volume's length tells.
  ASSERT_GT(noBDMV.size(), size_t{260 * 2048});
  testing::DVDTitleDiscLayout layout;
  layout.titles = {{1, {0}}};
  fs::create_directories(dir.Join("dvd"));
  const fs::path videoTS = testing::BuildDVDTitleDisc(dir.Join("dvd"), layout);
  ASSERT_FALSE(videoTS.empty());
  testing::BuildISOImage(videoTS.parent_path(), dir.Join("DVD.iso"), testing::ISOImageKind::kDVDVideo);
  testing::BuildISOImage(videoTS.parent_path(), dir.Join("Plain.iso"), testing::ISOImageKind::kPlain);
  testing::BuildISOImage(dir.Join("plain"), dir.Join("Bridge.iso"), testing::ISOImageKind::kUDFBridge);
  const std::string dvdImage = dir.ReadFile("DVD.iso");

  EXPECT_EQ(DetectDiscType(Context(), dir.Join("DVD.iso").string()).value_or("?"), "DVD");
  EXPECT_EQ(SourceSize(Context(), dir.Join("DVD.iso").string(), "DVD", {}, "").value_or(-1),
            static_cast<int64_t>(dvdImage.size()));

  // The one VIDEO_TS reader reads the image as it reads the folder: the same entries, the same
  // bytes, and title sectors located in the image itself.
  namespace videots = dvdvideo::videots;
  auto onDisk = videots::Folder::Open(videoTS.string());
  auto inImage = OpenImageVideoTS(dir.Join("DVD.iso").string());
  ASSERT_TRUE(onDisk && inImage) << (inImage ? onDisk.error().Message() : inImage.error().Message());
  const auto diskEntries = onDisk->List().value_or(std::vector<videots::Entry>{});
  const auto imageEntries = inImage->List().value_or(std::vector<videots::Entry>{});
  std::vector<std::string> diskNames, imageNames;
  for (const auto& e : diskEntries) diskNames.push_back(e.Upper);
  for (const auto& e : imageEntries) imageNames.push_back(e.Upper);
  ASSERT_FALSE(imageNames.empty());
  EXPECT_EQ(imageNames, diskNames);
  for (const auto& e : imageEntries) {
    SCOPED_TRACE(e.Name);
    auto file = inImage->OpenFile(e.Name);
    ASSERT_TRUE(file) << file.error().Message();
    EXPECT_TRUE(file->ReadAll(1 << 26).value_or("?") == dir.ReadFile(fs::relative(videoTS / e.Name, dir.Path()).string()));
  }
  auto set = videots::VOBSet::OpenTitle(*inImage, 1);
  ASSERT_TRUE(set) << set.error().Message();
  const std::string vob = dir.ReadFile(fs::relative(videoTS / "VTS_01_1.VOB", dir.Path()).string());
  auto pieces = set->Locate(1, 3);
  ASSERT_TRUE(pieces) << pieces.error().Message();
  std::string located;
  for (const auto& p : *pieces) {
    EXPECT_EQ(p.Path, dir.Join("DVD.iso").string());
    located += dvdImage.substr(static_cast<size_t>(p.Offset), static_cast<size_t>(p.Length));
  }
  EXPECT_TRUE(located == vob.substr(2048, 3 * 2048));
  EXPECT_NE(inImage->OpenFile("VTS_01_9.VOB").error().Message().find("no such file"), std::string::npos);

  struct Case {
    std::string name;
    std::string bytes;  // "" for an image made above
    std::string why;
  };
  const std::string udf = "the UDF reader says it ";
  const std::vector<Case> cases = {
      {"junk.iso", std::string(20 * 1024 * 1024, 'j'), udf + "has no UDF file system"},
      {"zeros.ISO", std::string(100000, '\0'), udf + "has no UDF file system"},
      {"Plain.iso", "", udf + "has no UDF file system (it is ISO 9660 only)"},
      {"files.iso", std::string(noBDMV.begin(), noBDMV.end()), udf + "holds neither BDMV nor VIDEO_TS"},
      {"Bridge.iso", "", udf + "holds neither BDMV nor VIDEO_TS"},
      {"cut.iso", std::string(noBDMV.begin(), noBDMV.begin() + 40 * 2048),
       udf + "is cut short: the image ends before its volume does"},
      {"DVD.cut.iso", dvdImage.substr(0, dvdImage.size() / 2), udf + "is cut short: the image ends before its volume does"},
      {"UDF.cut.iso", std::string(noBDMV.begin(), noBDMV.end() - 2 * 2048),
       udf + "is cut short: the image ends before its volume does"},
      {"nostructure.iso", std::string(bdmvOnly.begin(), bdmvOnly.end()),
       "the Blu-ray reader says it holds no Blu-ray structure (a BDMV folder with PLAYLIST and CLIPINF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = c.bytes.empty() ? dir.Join(c.name).string() : dir.WriteFile(c.name, c.bytes).string();
    Result<std::string> got = DetectDiscType(Context(), image);
    ASSERT_FALSE(got) << c.name << " read as " << *got;
    EXPECT_EQ(got.error().Message(), "filesystem: " + c.name + " could not be read as a disc: " + c.why);
    EXPECT_FALSE(DiscoverPlaylists(Context(), image)) << c.name;
  }
  EXPECT_TRUE(errors::Is(DetectDiscType(Context(), dir.Join("junk.iso").string()).error(), bdinfo::ErrNotUDF));
  // Any other file is a file.
  EXPECT_EQ(DetectDiscType(Context(), dir.WriteFile("film.mkv", "x").string()).value_or("?"), "");
}

TEST(PlaylistTest, Failures) {
  testing::TempDir dir;
  Result<std::vector<PlaylistInfo>> got = DiscoverPlaylists(Context(), "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "playlist: empty path: invalid input");
  got = DiscoverPlaylists(Context(), dir.Join("BDMV").string());
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrNotFound));
  dir.WriteFile("A/PLAYLIST", "file");
  got = DiscoverPlaylists(Context(), dir.Join("A").string());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(),
            "playlist: \"" + dir.Join("A/PLAYLIST").string() + "\" is not a directory: invalid input");
  fs::create_directories(dir.Join("B/PLAYLIST"));
  got = DiscoverPlaylists(Context(), dir.Join("B").string());
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrNotFound));
  // A folder whose every playlist is damaged lists none and says why for each.
  dir.WriteFile("C/PLAYLIST/00001.mpls", "XPLS" + std::string(28, '\0'));
  std::string cut = BuildMPLS({{"00001", 0, 1}});
  cut.resize(40 + 10 + 2 + 5);  // an item cut off after its clip name
  dir.WriteFile("C/PLAYLIST/00002.mpls", cut);
  got = DiscoverPlaylists(Context(), dir.Join("C").string());
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), ErrNotFound));
  EXPECT_EQ(got.error().Message(),
            "playlist: no playlist could be read: 00001.mpls is damaged (it does not begin as a playlist file does) "
            "and was skipped; 00002.mpls is damaged (the file ends early) and was skipped: not found");
  Result<PlaylistListing> listed = ListPlaylists(Context(), dir.Join("C").string());
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_TRUE(listed->Playlists.empty());
  EXPECT_EQ(listed->Skipped.size(), 2u);
  // One playlist's parse still says where it stopped, for the callers that read one by name.
  Result<ParsedPlaylist> one = ParseMPLS(dir.Join("C/PLAYLIST/00002.mpls").string());
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Message(),
            "failed to load playlist: failed to load play item 0: failed to read clip_codec_identifier: EOF");
  one = ParseMPLS(dir.Join("C/PLAYLIST/00001.mpls").string());
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Message(), "failed to load movie playlist header: invalid MPLS signature: XPLS");
}

// A disc with one damaged playlist among sound ones, as a folder and as a UDF image: the sound
// ones are listed, the damaged one is named with what is wrong, and a damaged playlist whose copy
// in BDMV/BACKUP is sound is read from the copy, with the disc's own clip sizes.
TEST(PlaylistTest, DamagedPlaylistsAreSkippedOrReadFromTheirCopy) {
  testing::TempDir dir;
  dir.WriteFile("disc/BDMV/STREAM/00001.m2ts", std::string(10, 'x'));
  dir.WriteFile("disc/BDMV/STREAM/00002.m2ts", std::string(20, 'x'));
  dir.WriteFile("disc/BDMV/CLIPINF/00001.clpi", "HDMV0200");
  const std::string feature = BuildMPLS({{"00001", 0, 45000 * 60}, {"00002", 0, 45000 * 30}});
  std::string truncated = feature.substr(0, feature.size() / 2);
  dir.WriteFile("disc/BDMV/PLAYLIST/00000.mpls", truncated);
  dir.WriteFile("disc/BDMV/PLAYLIST/00001.mpls", BuildMPLS({{"00002", 0, 45000 * 4}}));
  dir.WriteFile("disc/BDMV/PLAYLIST/00002.mpls", "");
  dir.WriteFile("disc/BDMV/PLAYLIST/00003.mpls", truncated);
  dir.WriteFile("disc/BDMV/BACKUP/PLAYLIST/00000.MPLS", feature);
  dir.WriteFile("disc/BDMV/BACKUP/PLAYLIST/00003.mpls", truncated);
  const std::vector<std::string> skipped = {"00002.mpls is damaged (the file is empty) and was skipped",
                                            "00003.mpls is damaged (the file ends early) and was skipped"};
  const std::vector<std::string> fromBackup = {
      "00000.mpls is damaged (the file ends early); its copy in BDMV/BACKUP was read"};
  auto check = [&](const Result<PlaylistListing>& got, const std::string& what) {
    ASSERT_TRUE(got) << what << ": " << got.error().Message();
    ASSERT_EQ(got->Playlists.size(), 2u) << what;
    EXPECT_EQ(got->Playlists[0].File, "00000.mpls") << what;
    EXPECT_DOUBLE_EQ(got->Playlists[0].Duration, 90.0) << what;
    EXPECT_EQ(got->Playlists[0].Items, (std::vector<PlaylistItem>{{"00001.m2ts", 10}, {"00002.m2ts", 20}})) << what;
    EXPECT_EQ(got->Playlists[1].File, "00001.mpls") << what;
    EXPECT_EQ(got->Skipped, skipped) << what;
    EXPECT_EQ(got->FromBackup, fromBackup) << what;
  };
  check(ListPlaylists(Context(), dir.Join("disc/BDMV").string()), "folder");
  const auto bytes = testing::BuildUDFImage(testing::UdfSpecFromFolder(dir.Join("disc")));
  const auto image = dir.WriteFile("Film.iso", std::string(bytes.begin(), bytes.end())).string();
  check(ListPlaylists(Context(), image), "image");

  // Metadata reads a chosen playlist by its name, and gets the copy too.
  Result<ParsedPlaylist> one = ParseMPLS(dir.Join("disc/BDMV/PLAYLIST/00000.mpls").string());
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_DOUBLE_EQ(one->Duration, 90.0);
  EXPECT_EQ(one->Items, (std::vector<PlaylistItem>{{"00001.m2ts", 10}, {"00002.m2ts", 20}}));
  EXPECT_FALSE(ParseMPLS(dir.Join("disc/BDMV/PLAYLIST/00003.mpls").string()));

  // Without the copies, only the sound playlist is proposed from.
  fs::remove_all(dir.Join("disc/BDMV/BACKUP"));
  Result<std::vector<PlaylistInfo>> left = DiscoverPlaylists(Context(), dir.Join("disc/BDMV").string());
  ASSERT_TRUE(left) << left.error().Message();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().File, "00001.mpls");
}

// A playlist whose clip holds nothing lists the clips it plays, the empty one at size 0, and a
// sentence names that clip; no other stream file takes its place. Folder and image alike.
TEST(PlaylistTest, EmptyOrMissingClipIsListedAndNamed) {
  testing::TempDir dir;
  dir.WriteFile("disc/BDMV/STREAM/00001.m2ts", "");
  dir.WriteFile("disc/BDMV/STREAM/00002.m2ts", std::string(20, 'x'));
  dir.WriteFile("disc/BDMV/STREAM/00003.m2ts", std::string(30, 'x'));
  dir.WriteFile("disc/BDMV/CLIPINF/00001.clpi", "HDMV0200");
  dir.WriteFile("disc/BDMV/PLAYLIST/00000.mpls", BuildMPLS({{"00001", 0, 45000 * 20}}));
  dir.WriteFile("disc/BDMV/PLAYLIST/00001.mpls", BuildMPLS({{"00009", 0, 45000 * 5}, {"00002", 0, 45000 * 5}}));
  dir.WriteFile("disc/BDMV/PLAYLIST/00002.mpls", BuildMPLS({{"00003", 0, 45000 * 5}, {"00001", 0, 45000 * 5}}));
  struct Case {
    std::string file;
    std::vector<PlaylistItem> items;
  };
  const std::vector<Case> cases = {
      {"00000.mpls", {{"00001.m2ts", 0}}},
      {"00001.mpls", {{"00002.m2ts", 20}, {"00009.m2ts", 0}}},
      {"00002.mpls", {{"00001.m2ts", 0}, {"00003.m2ts", 30}}},
  };
  const std::vector<std::string> sentences = {
      "00000.mpls plays 00001.m2ts, which is an empty file",
      "00001.mpls plays 00009.m2ts, which is not in BDMV/STREAM",
      "00002.mpls plays 00001.m2ts, which is an empty file",
  };
  auto check = [&](const Result<PlaylistListing>& got, const std::string& what) {
    ASSERT_TRUE(got) << what << ": " << got.error().Message();
    ASSERT_EQ(got->Playlists.size(), cases.size()) << what;
    for (const Case& c : cases) {
      auto p = std::find_if(got->Playlists.begin(), got->Playlists.end(),
                            [&](const PlaylistInfo& i) { return i.File == c.file; });
      ASSERT_NE(p, got->Playlists.end()) << what << " " << c.file;
      EXPECT_EQ(p->Items, c.items) << what << " " << c.file;
    }
    EXPECT_EQ(got->EmptyClips, sentences) << what;
    EXPECT_TRUE(got->Skipped.empty()) << what;
  };
  check(ListPlaylists(Context(), dir.Join("disc/BDMV").string()), "folder");
  const auto bytes = testing::BuildUDFImage(testing::UdfSpecFromFolder(dir.Join("disc")));
  check(ListPlaylists(Context(), dir.WriteFile("Film.iso", std::string(bytes.begin(), bytes.end())).string()), "image");
  Result<ParsedPlaylist> one = ParseMPLS(dir.Join("disc/BDMV/PLAYLIST/00000.mpls").string());
  ASSERT_TRUE(one) << one.error().Message();
  EXPECT_EQ(one->Items, cases[0].items);
}

// Every reader takes the copy the listing takes: the sound own file, or the sound copy of a
// damaged or unreadable one; damaged bytes without a sound copy are given as they are.
TEST(PlaylistTest, ReadersTakeTheListedCopy) {
  testing::TempDir dir;
  const std::string feature = BuildMPLS({{"00001", 0, 45000 * 33}});
  const std::string other = BuildMPLS({{"00002", 0, 45000 * 4}});
  const std::string garbage(200, '\x5a');
  dir.WriteFile("BDMV/PLAYLIST/00000.mpls", garbage);
  dir.WriteFile("BDMV/BACKUP/PLAYLIST/00000.MPLS", feature);
  dir.WriteFile("BDMV/PLAYLIST/00001.mpls", other);
  dir.WriteFile("BDMV/BACKUP/PLAYLIST/00001.mpls", feature);
  dir.WriteFile("BDMV/PLAYLIST/00002.mpls", garbage);
  dir.WriteFile("BDMV/BACKUP/PLAYLIST/00002.mpls", garbage.substr(0, 10));
  struct Case {
    std::string name;
    std::string bytes;
    bool fromBackup;
  };
  for (const Case& c :
       {Case{"00000.mpls", feature, true}, Case{"00001.mpls", other, false}, Case{"00002.mpls", garbage, false}}) {
    Result<PlaylistBytes> got = ReadPlaylistAsListed(dir.Join("BDMV/PLAYLIST/" + c.name).string());
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    EXPECT_EQ(got->Bytes, c.bytes) << c.name;
    EXPECT_EQ(got->FromBackup, c.fromBackup) << c.name;
  }
  EXPECT_FALSE(ReadPlaylistAsListed(dir.Join("BDMV/PLAYLIST/00003.mpls").string()));
  const Result<std::string> unread = Unexpected(errors::New("read failed"));
  Result<PlaylistBytes> copied =
      TakePlaylistBytes(unread, [&]() -> std::optional<Result<std::string>> { return feature; });
  ASSERT_TRUE(copied) << copied.error().Message();
  EXPECT_TRUE(copied->FromBackup);
  Result<PlaylistBytes> none = TakePlaylistBytes(unread, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "read failed");
}

TEST(PlaylistTest, MissingStreamFolderKeepsPlayOrder) {
  testing::TempDir dir;
  dir.WriteFile("BDMV/PLAYLIST/1.mpls", BuildMPLS({{"00009", 0, 450}, {"00003", 0, 450}}));
  Result<ParsedPlaylist> p = ParseMPLS(dir.Join("BDMV/PLAYLIST/1.mpls").string());
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Items, (std::vector<PlaylistItem>{{"00009.m2ts", 0}, {"00003.m2ts", 0}}));
  EXPECT_NEAR(p->Duration, 0.02, 1e-12);
  EXPECT_DOUBLE_EQ(calculatePlaylistScore({{"a", 107374182400}, {"b", 53687091200}}, 20000), 100.0);
}

}  // namespace
}  // namespace pomex::filesystem
