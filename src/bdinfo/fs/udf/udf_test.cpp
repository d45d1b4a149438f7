/*
 * Builds small disc images in a temporary directory, opens them with UDFReader and compares what
 * comes back with the data that went in. Most tests start from discSpec, whose files each take a
 * different route through the reader: one or many extents, a descriptor continuation, a plain file
 * entry and embedded data. Other tests feed it images that are not UDF, dates outside the clock's
 * range and images built from real folders. The expected error texts are compared literally, so
 * rewording a message in the reader breaks them.
 */
#include "bdinfo/fs/udf/udf.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "testing/dvd_title_disc.h"
#include "testing/iso_image.h"
#include "testing/temp_dir.h"
#include "testing/udf_builder.h"

namespace pomex::bdinfo {
namespace {

using pomex::testing::Bytes;
using pomex::testing::UdfFileSpec;
using pomex::testing::UdfImageSpec;

std::string writeImage(const pomex::testing::TempDir& dir, const Bytes& img, const std::string& name = "disc.iso") {
  const std::string path = (dir.Path() / name).string();
  // The stream is a temporary, so the file is flushed and closed before the path is handed to
  // UDFReader::Open.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
  return path;
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // i * 7 alone repeats every 256 bytes, which would make all 2048-byte blocks equal and hide
  // swapped extents. The i / 251 term shifts them: byte 0 is seed, byte 2048 is seed + 8.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
  return b;
}

Bytes readAll(UDFFile& f) {
  auto s = f.Open();
  // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
  // function that returns Bytes; the explicit check below does the stopping.
  EXPECT_TRUE(s) << s.error().Message();
  if (!s) return {};
  Bytes out;
  // 3000 is no multiple of 2048, so single reads have to cross from one extent into the next.
  uint8_t buf[3000];
  for (;;) {
    auto n = (*s)->Read(buf);
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    out.insert(out.end(), buf, buf + *n);
  }
  return out;
}

UdfFileSpec file(std::string path, Bytes data, size_t extentBytes = 0) {
  UdfFileSpec f;
  f.path = std::move(path);
  f.data = std::move(data);
  f.extent_bytes = extentBytes;
  return f;
}

// The order of the files matters: the variant test picks the two streams as spec.files[1] and [2]
// and the playlist as [3].
UdfImageSpec discSpec() {
  UdfImageSpec spec;
  spec.volume_id = "MOVIE_DISC";
  // No file lies below BACKUP, so it has to be listed here to exist at all.
  spec.directories = {"/BDMV/BACKUP"};
  spec.files.push_back(file("/BDMV/index.bdmv", pattern(120, 1)));
  // The odd 100 bytes leave a last extent that is only partly used, which checks that reading
  // stops at the file's length and not at the block's end.
  spec.files.push_back(file("/BDMV/STREAM/00001.m2ts", pattern(5 * 2048 + 100, 2), 2048));
  UdfFileSpec cont = file("/BDMV/STREAM/00002.M2TS", pattern(9 * 2048 + 5, 3), 2048);
  cont.continuation = true;
  spec.files.push_back(cont);
  UdfFileSpec plain = file("/BDMV/PLAYLIST/00000.MPLS", pattern(300, 4));
  plain.extended_entry = false;
  spec.files.push_back(plain);
  UdfFileSpec tiny = file("/BDMV/tiny.txt", pattern(40, 5));
  tiny.embedded = true;
  spec.files.push_back(tiny);
  return spec;
}

// The image variants real discs come in all read to the same tree and bytes.
TEST(UDFReader, ReadsEveryVariantOfTheSameDisc) {
  struct variant {
    const char* name;
    bool bridge, metadata, lvdFirst;
    uint32_t metaExtentBlocks;
    pomex::testing::UdfAnchor anchor;
  };
  // Between them the rows move the anchor, swap the descriptor order, add the bridge, split the
  // metadata and drop the metadata partition.
  const variant variants[] = {
      {"plain", false, true, false, 0, pomex::testing::UdfAnchor::At256},
      {"bridge", true, true, false, 0, pomex::testing::UdfAnchor::At256},
      {"lvd before pd", false, true, true, 0, pomex::testing::UdfAnchor::At256},
      {"bridge, lvd first, split metadata", true, true, true, 1, pomex::testing::UdfAnchor::LastMinus256},
      {"no metadata partition", false, false, false, 0, pomex::testing::UdfAnchor::At512},
  };
  pomex::testing::TempDir dir;
  for (const variant& v : variants) {
    SCOPED_TRACE(v.name);
    UdfImageSpec spec = discSpec();
    spec.iso9660_bridge = v.bridge;
    spec.metadata_partition = v.metadata;
    spec.lvd_before_pd = v.lvdFirst;
    spec.metadata_extent_blocks = v.metaExtentBlocks;
    spec.anchors = {v.anchor};
    const Bytes image = pomex::testing::BuildUDFImage(spec);
    // Each round overwrites the same disc.iso; the reader of the round before has gone out of
    // scope by then.
    auto r = UDFReader::Open(writeImage(dir, image));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ((*r)->GetVolumeLabel(), "MOVIE_DISC");
    // The case differs from the recorded "/BDMV/STREAM" on purpose, so the lookup passes only with
    // case folding.
    auto stream = (*r)->ReadDirectory("/bdmv/Stream");
    ASSERT_TRUE(stream) << stream.error().Message();
    auto files = (*stream)->GetFiles();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    // Names come back as recorded; folding is used for comparing only.
    EXPECT_EQ((*files)[0]->Name, "00001.m2ts");
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ((*files)[i]->Size(), int64_t(spec.files[1 + i].data.size()));
      EXPECT_EQ(readAll(*(*files)[i]), spec.files[1 + i].data);
      // The same bytes straight from the image at the file's extents.
      auto extents = (*files)[i]->Extents();
      ASSERT_TRUE(extents) << extents.error().Message();
      Bytes fromImage;
      for (const UDFExtent& x : *extents) {
        // Each extent must begin where the one before ended, so the list has neither gaps nor
        // overlaps.
        EXPECT_EQ(x.FileOffset, int64_t(fromImage.size()));
        fromImage.insert(fromImage.end(), image.begin() + x.ImageOffset, image.begin() + x.ImageOffset + x.Length);
      }
      EXPECT_EQ(fromImage, spec.files[1 + i].data);
    }
    auto bdmv = (*r)->ReadDirectory("/BDMV");
    ASSERT_TRUE(bdmv);
    auto subdirs = (*bdmv)->GetDirectories();
    ASSERT_TRUE(subdirs);
    std::vector<std::string> names;
    for (auto& d : *subdirs) names.push_back(d->Name);
    std::sort(names.begin(), names.end());
    // The exact list also shows that the parent identifier and the plain files of BDMV are left
    // out.
    EXPECT_EQ(names, (std::vector<std::string>{"BACKUP", "PLAYLIST", "STREAM"}));
    auto mpls = (*r)->FindFile("/BDMV/PLAYLIST/00000.mpls");
    ASSERT_TRUE(mpls) << mpls.error().Message();
    EXPECT_EQ(readAll(**mpls), spec.files[3].data);
  }
}

TEST(UDFReader, EmbeddedDataHasSizeButNoStream) {
  pomex::testing::TempDir dir;
  auto r = UDFReader::Open(writeImage(dir, pomex::testing::BuildUDFImage(discSpec())));
  ASSERT_TRUE(r);
  auto f = (*r)->FindFile("/BDMV/tiny.txt");
  ASSERT_TRUE(f);
  // The size comes from the entry's information length, which is there even though no descriptor
  // is. Open then fails because 40 bytes are claimed and no extent holds them.
  EXPECT_EQ((*f)->Size(), 40);
  auto s = (*f)->Open();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "no allocation descriptors found");
}

TEST(UDFReader, LookupFailuresNameTheMissingElement) {
  pomex::testing::TempDir dir;
  auto r = UDFReader::Open(writeImage(dir, pomex::testing::BuildUDFImage(discSpec())));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->ReadDirectory("/BDMV/NOPE").error().Message(), "directory not found: NOPE");
  EXPECT_EQ((*r)->FindFile("/BDMV/none.bin").error().Message(), "file not found: none.bin");
  // ReadDirectory skips the empty part between the slashes, while FindFile takes it as a directory
  // name, hence the message below that ends in nothing.
  EXPECT_TRUE((*r)->ReadDirectory("/BDMV//STREAM"));
  EXPECT_EQ((*r)->FindFile("/BDMV//index.bdmv").error().Message(), "directory not found: ");
}

TEST(UDFReader, RefusesWhatIsNotUDF) {
  pomex::testing::TempDir dir;
  Bytes img(40 * 2048, 0);
  const char* cd = "CD001";
  // The identifier starts at byte 1 of a sector, after the type byte; sector 16 begins at 32768,
  // so the text lands at 32769.
  std::copy(cd, cd + 5, img.begin() + 16 * 2048 + 1);
  auto r = UDFReader::Open(writeImage(dir, img, "cd.iso"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "not a valid UDF volume: NSR descriptor not found. Scanned descriptors: [Sector 16: 'CD001' (raw: "
            "4344303031) Sector 17: '' (raw: 0000000000)]");
  const char* other = "XYZ01";
  // Only sector 16 is listed this time: an unknown identifier ends the scan at once and gives a
  // different wording, whereas CD001 lets it go on to sector 17.
  std::copy(other, other + 5, img.begin() + 16 * 2048 + 1);
  r = UDFReader::Open(writeImage(dir, img, "x.iso"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "not a valid UDF volume: NSR descriptor not found in VRS. Found descriptors: [Sector 16: 'XYZ01' (raw: "
            "58595a3031)]");
  // 32768 bytes are exactly sectors 0 to 15, so there is no sector 16 to scan and the list stays
  // empty.
  r = UDFReader::Open(writeImage(dir, Bytes(32768, 0), "small.iso"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "not a valid UDF volume: NSR descriptor not found. Scanned descriptors: []");
  r = UDFReader::Open((dir.Path() / "missing.iso").string());
  ASSERT_FALSE(r);
  // Only the start is compared, leaving the rest of the message free to vary.
  EXPECT_TRUE(r.error().Message().starts_with("failed to open ISO file: "));
}

TEST(UDFReader, PartitionMapsAndResolution) {
  pomex::testing::TempDir dir;
  pomex::testing::UdfLayout layout;
  auto r = UDFReader::Open(writeImage(dir, pomex::testing::BuildUDFImage(discSpec(), &layout)));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->DebugPartitionMaps(), (std::vector<std::string>{"0:type1 partNum=0", "1:type2 metadata icbLBN=0"}));
  EXPECT_EQ((*r)->PartitionStart(), layout.partition_start);
  // A reference beyond the maps resolves against the partition start.
  EXPECT_EQ(*(*r)->ResolveLBAddr(5, 9), layout.partition_start + 5);
  // Map 1 is the metadata partition, and block 2^30 lies far beyond its extents, so this must be
  // an error and not an address.
  EXPECT_FALSE((*r)->ResolveLBAddr(1u << 30, 1));
}

// Stamps outside the clock's range (year 0 is what a zeroed stamp says) are no time at all.
TEST(UDFReader, TimeStampsOutsideTheClock) {
  // 1677 and 2262 are the nearest years outside the accepted 1678 to 2261 and pin both limits.
  for (int year : {0, 1, 1677, 2262, 9999}) {
    SCOPED_TRACE(year);
    UdfImageSpec spec;
    UdfFileSpec f = file("/BDMV/index.bdmv", pattern(10, 1));
    f.modified.year = year;
    spec.files.push_back(f);
    pomex::testing::TempDir dir;
    auto r = UDFReader::Open(writeImage(dir, pomex::testing::BuildUDFImage(spec)));
    ASSERT_TRUE(r) << r.error().Message();
    auto found = (*r)->FindFile("/BDMV/index.bdmv");
    ASSERT_TRUE(found);
    // A correct size proves that the entry was read, so the empty time below comes from the
    // refused year and not from a failed read. It also shows that a bad date does not cost the
    // file its size.
    EXPECT_EQ((*found)->Size(), 10);
    EXPECT_EQ((*found)->ModTime(), std::chrono::system_clock::time_point{});
  }
}

// The bridge images authoring tools make (ISO 9660 beside UDF 1.02, one plain partition, no
// metadata partition) read file for file as the folder they were made from.
TEST(UDFReader, ReadsTheBridgeImagesOfAuthoringTools) {
  pomex::testing::TempDir dir;
  pomex::testing::DVDTitleDiscLayout layout;
  layout.titles = {{1, {0}}};
  std::filesystem::create_directories(dir.Path() / "dvd");
  const auto videoTS = pomex::testing::BuildDVDTitleDisc(dir.Path() / "dvd", layout);
  ASSERT_FALSE(videoTS.empty());
  std::filesystem::create_directories(dir.Path() / "bd" / "BDMV" / "PLAYLIST");
  // 5000 bytes need three blocks of 2048, the last one filled with only 904, so the end of the
  // file falls inside a block.
  std::ofstream(dir.Path() / "bd" / "BDMV" / "PLAYLIST" / "00000.mpls") << std::string(5000, 'p');
  struct Case {
    std::string name;
    std::filesystem::path root;
    pomex::testing::ISOImageKind kind;
    std::vector<std::string> files;
  } cases[] = {
      {"DVD-Video", videoTS.parent_path(), pomex::testing::ISOImageKind::kDVDVideo,
       {"VIDEO_TS/VIDEO_TS.IFO", "VIDEO_TS/VTS_01_0.IFO", "VIDEO_TS/VTS_01_1.VOB"}},
      {"UDF bridge", dir.Path() / "bd", pomex::testing::ISOImageKind::kUDFBridge, {"BDMV/PLAYLIST/00000.mpls"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = dir.Path() / (c.name + ".iso");
    pomex::testing::BuildISOImage(c.root, image, c.kind);
    auto r = UDFReader::Open(image.string());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ((*r)->GetVolumeLabel(), "TEST_DISC");
    for (const std::string& name : c.files) {
      SCOPED_TRACE(name);
      auto f = (*r)->FindFile("/" + name);
      ASSERT_TRUE(f) << f.error().Message();
      auto want = files::ReadFile(c.root / name, 1 << 26);
      ASSERT_TRUE(want);
      EXPECT_EQ((*f)->Size(), static_cast<int64_t>(want->size()));
      const Bytes got = readAll(**f);
      // Comparing inside EXPECT_TRUE means a mismatch prints only false, not the full contents of
      // a video file.
      EXPECT_TRUE(std::string(got.begin(), got.end()) == *want);
    }
  }
}

}  // namespace
}  // namespace pomex::bdinfo
