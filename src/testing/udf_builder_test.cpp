// The UDF image builder read back by a small reader of the standard's structures written here:
// anchors, descriptor sequences, partition maps, the metadata file, directories and files,
// continuation extents followed, and every tag's checksum and CRC checked.
#include "testing/udf_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pomex::testing {
namespace {

// Round-trip checks: a spec is built into an image, and udfTestReader follows that image from an
// anchor through the volume descriptors, the file set descriptor and the root folder. What it
// finds gathers in one udfReadBack, which expectSameFiles compares with the spec. Order matters
// inside Read: the partition start and the metadata runs have to be known before Block can turn a
// block number into an image offset, and Walk and Data depend on Block. Tests then check single
// fields at raw offsets through udfLE.
uint64_t udfLE(const Bytes& b, size_t at, size_t width) {
  uint64_t v = 0;
  // Goes from the highest byte down, so bytes 34 12 (hex) give 0x1234; at() throws when a field
  // lies past the end of the image.
  for (size_t i = width; i > 0; --i) v = v << 8 | b.at(at + i - 1);
  return v;
}

struct udfReadBack {
  std::string volume;
  uint32_t partitionStart = 0;
  std::vector<std::pair<uint32_t, uint32_t>> metaRuns;  // (partition block, blocks)
  bool metadata = false;
  std::map<std::string, Bytes> files;
  std::map<std::string, uint8_t> characteristics;
  int badTags = 0;
};

class udfTestReader {
 public:
  explicit udfTestReader(const Bytes& img) : img_(img) {}

  // The descriptor at an image offset, its tag checked (checksum, CRC, identifier).
  size_t Tag(size_t at, uint16_t id, udfReadBack& out) const {
    const std::span<const uint8_t> tag(img_.data() + at, 16);
    // The tag itself says how many bytes after its 16 the CRC covers.
    const size_t crcLength = udfLE(img_, at + 10, 2);
    // A mismatch is counted and reported without stopping, and the offset is returned either way,
    // so one run can show several bad tags.
    if (UdfTagChecksum(tag) != img_.at(at + 4) ||
        UdfCrc(std::span<const uint8_t>(img_.data() + at + 16, crcLength)) != udfLE(img_, at + 8, 2) ||
        udfLE(img_, at, 2) != id) {
      ++out.badTags;
      ADD_FAILURE() << "tag " << id << " at " << at << " reads " << udfLE(img_, at, 2);
    }
    return at;
  }

  size_t Sector(uint32_t s) const { return size_t{s} * kUdfBlockSize; }

  // A block of the partition a reference names: 0 the physical partition, 1 the metadata one.
  size_t Block(uint32_t lbn, uint16_t pref, const udfReadBack& r) const {
    // The runs together form one continuous block space. With runs (32, 2) and (35, 2), block 3
    // skips the first run, leaving 1, and lands on partition block 36.
    if (pref == 1 && r.metadata) {
      for (auto [start, blocks] : r.metaRuns) {
        if (lbn < blocks) return Sector(r.partitionStart + start + lbn);
        lbn -= blocks;
      }
      ADD_FAILURE() << "metadata block out of range";
      return 0;
    }
    return Sector(r.partitionStart + lbn);
  }

  // The entry's data: embedded, or its extents with continuations followed.
  Bytes Data(size_t entry, uint16_t pref, udfReadBack& r) const {
    const uint16_t id = static_cast<uint16_t>(udfLE(img_, entry, 2));
    // The fixed part is 216 bytes in an extended file entry and 176 in a file entry. Its last
    // eight bytes hold the lengths of the extended attributes and of the allocation descriptors,
    // in that order.
    const size_t h = id == 266 ? 216 : 176;
    // The identifier was just read from this same tag, so only the checksum and the CRC can fail
    // here.
    Tag(entry, id, r);
    const size_t ea = udfLE(img_, entry + h - 8, 4), ad = udfLE(img_, entry + h - 4, 4);
    const uint64_t length = udfLE(img_, entry + 56, 8);
    const unsigned type = img_.at(entry + 34) & 7;
    // Embedded data takes the place of the allocation descriptors, so their length field gives its
    // size.
    if (type == 3) return Bytes(img_.begin() + long(entry + h + ea), img_.begin() + long(entry + h + ea + ad));
    Bytes out;
    size_t at = entry + h + ea, end = at + ad;
    // Short descriptors take 8 bytes, long ones 16.
    const size_t step = type == 0 ? 8 : 16;
    while (at < end && out.size() < length) {
      const uint32_t raw = static_cast<uint32_t>(udfLE(img_, at, 4));
      const uint32_t lbn = static_cast<uint32_t>(udfLE(img_, at + 4, 4));
      // A short descriptor names no partition; its blocks are in the one that holds the entry.
      const uint16_t ref = type == 0 ? pref : static_cast<uint16_t>(udfLE(img_, at + 8, 2));
      // The top two bits of the length word are the extent type, the lower 30 the byte count. Type
      // 3 carries no file data, so it only moves the read position.
      if (raw >> 30 == 3) {  // the list goes on in an allocation extent descriptor
        const size_t aed = Tag(Block(lbn, ref, r), 258, r);
        at = aed + 24;
        end = at + udfLE(img_, aed + 20, 4);
        continue;
      }
      // The file length caps the last extent: for 8199 bytes in 2048-byte extents, the fifth adds
      // only 7.
      const size_t from = Block(lbn, ref, r), n = std::min<uint64_t>(raw & 0x3FFFFFFF, length - out.size());
      out.insert(out.end(), img_.begin() + long(from), img_.begin() + long(from + n));
      at += step;
    }
    return out;
  }

  void Walk(const std::string& path, size_t entry, uint16_t pref, udfReadBack& r, int depth = 0) const {
    const Bytes fids = Data(entry, pref, r);
    // 38 bytes is the fixed part of a file identifier descriptor; a shorter remainder ends the
    // folder.
    for (size_t at = 0; at + 38 <= fids.size();) {
      const uint8_t chars = fids[at + 18], l = fids[at + 19];
      const size_t iu = udfLE(fids, at + 36, 2);
      std::string name;
      if (l > 0) {
        const uint8_t compression = fids[at + 38 + iu];
        // Byte 0 of the name is the compression code. For 16-bit names only the low byte of each
        // pair is kept, which is enough for the Latin names used here.
        for (size_t i = 1; i < l; i += compression == 16 ? 2 : 1) {
          name += char(fids[at + 38 + iu + i + (compression == 16 ? 1 : 0)]);
        }
      }
      const uint32_t lbn = static_cast<uint32_t>(udfLE(fids, at + 24, 4));
      const uint16_t ref = static_cast<uint16_t>(udfLE(fids, at + 28, 2));
      // The parent entry (0x08) leads back up and would make the walk recurse; the depth limit
      // stops other loops.
      if (!(chars & 0x08) && depth < 8) {
        const std::string child = path + "/" + name;
        // Deleted entries are recorded like the others, so a test can check their bits and data.
        r.characteristics[child] = chars;
        if (chars & 0x02) {
          Walk(child, Block(lbn, ref, r), ref, r, depth + 1);
        } else {
          r.files[child] = Data(Block(lbn, ref, r), ref, r);
        }
      }
      // Descriptors are padded to four bytes: with no implementation use, an 11-byte name gives
      // 49, rounded up to 52.
      at += (38 + iu + l + 3) / 4 * 4;
    }
  }

  udfReadBack Read(uint32_t anchor) const {
    udfReadBack r;
    const size_t avdp = Tag(Sector(anchor), 2, r);
    const uint32_t vds = static_cast<uint32_t>(udfLE(img_, avdp + 20, 4));
    uint32_t fsdLbn = 0, metaLocation = 0;
    uint16_t fsdRef = 0;
    for (uint32_t s = vds;; ++s) {
      const size_t d = Sector(s);
      const uint16_t id = static_cast<uint16_t>(udfLE(img_, d, 2));
      // Tag 8 ends the sequence; the sector limit stops the loop if it is absent.
      if (id == 8 || s > vds + 16) break;
      Tag(d, id, r);
      if (id == 1) {
        // The last byte of the 32-byte field counts the bytes used, compression code included, so
        // the text starts at index 1.
        const uint8_t used = img_.at(d + 24 + 31);
        for (size_t i = 1; i < used; ++i) r.volume += char(img_.at(d + 24 + i));
      } else if (id == 5) {
        r.partitionStart = static_cast<uint32_t>(udfLE(img_, d + 188, 4));
      } else if (id == 6) {
        EXPECT_EQ(udfLE(img_, d + 212, 4), kUdfBlockSize);
        // Only noted for now: the logical volume descriptor may come before the partition's, so
        // nothing can be resolved until the loop is done.
        fsdLbn = static_cast<uint32_t>(udfLE(img_, d + 252, 4));
        fsdRef = static_cast<uint16_t>(udfLE(img_, d + 256, 2));
        size_t map = d + 440;
        for (uint64_t i = 0, n = udfLE(img_, d + 268, 4); i < n; ++i) {
          if (img_.at(map) == 2 &&
              std::string(img_.begin() + long(map + 5), img_.begin() + long(map + 28)) == "*UDF Metadata Partition") {
            r.metadata = true;
            metaLocation = static_cast<uint32_t>(udfLE(img_, map + 40, 4));
          }
          // Maps differ in size, and each gives its own length in its second byte.
          map += img_.at(map + 1);
        }
      }
    }
    if (r.metadata) {
      // Addressed straight from the partition start, because Block needs the runs that this entry
      // supplies.
      const size_t m = Tag(Sector(r.partitionStart + metaLocation), 266, r);
      EXPECT_EQ(img_.at(m + 27), 250);  // the metadata file
      for (size_t at = m + 216, end = at + udfLE(img_, m + 212, 4); at < end; at += 8) {
        r.metaRuns.push_back({uint32_t(udfLE(img_, at + 4, 4)), uint32_t(udfLE(img_, at, 4) / kUdfBlockSize)});
      }
    }
    const size_t fsd = Tag(Block(fsdLbn, fsdRef, r), 256, r);
    const uint32_t rootLbn = static_cast<uint32_t>(udfLE(img_, fsd + 404, 4));
    const uint16_t rootRef = static_cast<uint16_t>(udfLE(img_, fsd + 408, 2));
    Walk("", Block(rootLbn, rootRef, r), rootRef, r);
    return r;
  }

 private:
  // Held by reference, so the image has to outlive the reader.
  const Bytes& img_;
};

Bytes udfPattern(size_t n, uint8_t seed) {
  Bytes out(n);
  // i * 31 alone repeats every 256 bytes and would make all blocks alike; i / 2048 shifts each
  // block, so swapped blocks show up.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 31 + i / 2048);
  return out;
}

UdfFileSpec udfFile(std::string path, Bytes data, size_t extentBytes = 0) {
  UdfFileSpec f;
  f.path = std::move(path);
  f.data = std::move(data);
  f.extent_bytes = extentBytes;
  return f;
}

std::string udfVRS(const Bytes& img, uint32_t sector) {
  // Skips the type byte and takes the five-character identifier.
  return std::string(img.begin() + long(size_t{sector} * kUdfBlockSize + 1),
                     img.begin() + long(size_t{sector} * kUdfBlockSize + 6));
}

UdfImageSpec udfDisc() {
  UdfImageSpec spec;
  spec.volume_id = "MOVIE_DISC";
  spec.directories = {"/BDMV/BACKUP", "/CERTIFICATE"};
  UdfFileSpec index = udfFile("/BDMV/index.bdmv", udfPattern(300, 1));
  UdfFileSpec playlist = udfFile("/BDMV/PLAYLIST/00000.MPLS", udfPattern(5000, 2));
  playlist.extended_entry = false;
  // 13288 bytes in 4096-byte extents: three full ones and a last one of 1000 bytes.
  UdfFileSpec stream = udfFile("/BDMV/STREAM/00001.M2TS", udfPattern(3 * 4096 + 1000, 3), 4096);
  UdfFileSpec tiny = udfFile("/BDMV/META/tiny.xml", udfPattern(100, 4));
  tiny.embedded = true;
  UdfFileSpec wide = udfFile("/BDMV/JAR/WIDE.JAR", udfPattern(10, 5));
  wide.name_compression = 16;
  UdfFileSpec gone = udfFile("/BDMV/gone.tmp", udfPattern(10, 6));
  gone.characteristics = 0x04;
  spec.files = {index, playlist, stream, tiny, wide, gone};
  return spec;
}

void expectSameFiles(const UdfImageSpec& spec, const udfReadBack& got) {
  EXPECT_EQ(got.badTags, 0);
  EXPECT_EQ(got.volume, spec.volume_id);
  // Equal counts together with the lookups below also rule out extra files.
  EXPECT_EQ(got.files.size(), spec.files.size());
  for (const UdfFileSpec& f : spec.files) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(got.files.contains(f.path)) << f.path;
    EXPECT_EQ(got.files.at(f.path), f.data) << f.path;
  }
  for (const std::string& d : spec.directories) EXPECT_TRUE(got.characteristics.contains(d)) << d;
}

// The Blu-ray layout: a metadata partition, files in one and in several extents, embedded data,
// both entry kinds, a UTF-16 name and a deleted entry.
TEST(UdfBuilderTest, MetadataPartitionReadsBack) {
  const UdfImageSpec spec = udfDisc();
  UdfLayout layout;
  const Bytes img = BuildUDFImage(spec, &layout);
  ASSERT_EQ(img.size(), size_t{layout.sectors} * kUdfBlockSize);
  EXPECT_EQ(udfVRS(img, 16), "BEA01");
  EXPECT_EQ(udfVRS(img, 17), "NSR03");
  EXPECT_EQ(udfVRS(img, 18), "TEA01");
  const udfReadBack got = udfTestReader(img).Read(256);
  EXPECT_TRUE(got.metadata);
  ASSERT_EQ(got.metaRuns.size(), 1u);
  EXPECT_EQ(got.metaRuns[0].first, kUdfContentStart);
  EXPECT_EQ(layout.file_set_sector, layout.partition_start + kUdfContentStart);
  expectSameFiles(spec, got);
  EXPECT_EQ(got.characteristics.at("/BDMV/gone.tmp"), 0x04);
  // This folder is not listed in the spec; it exists because paths below it need it.
  EXPECT_EQ(got.characteristics.at("/BDMV"), 0x02);
  EXPECT_EQ(udfLE(img, size_t{layout.file_set_sector} * kUdfBlockSize, 2), 256u);
  EXPECT_EQ(udfLE(img, size_t{layout.metadata_file_sector} * kUdfBlockSize, 2), 266u);
}

// The metadata file in runs of two blocks, each followed by a gap, still resolves every
// content block; the reserve sequence mirrors the main one.
TEST(UdfBuilderTest, MetadataFileInSeveralExtents) {
  UdfImageSpec spec = udfDisc();
  spec.metadata_extent_blocks = 2;
  const Bytes img = BuildUDFImage(spec);
  const udfReadBack got = udfTestReader(img).Read(256);
  ASSERT_GT(got.metaRuns.size(), 2u);
  // Two blocks and one gap block put the next run three further on.
  EXPECT_EQ(got.metaRuns[1].first, got.metaRuns[0].first + 3);
  expectSameFiles(spec, got);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(udfLE(img, (kUdfReserveVDSSector + i) * kUdfBlockSize, 2),
              udfLE(img, (kUdfMainVDSSector + i) * kUdfBlockSize, 2));
    // Tag locations must differ from the main sequence, since each names its own sector.
    EXPECT_EQ(udfLE(img, (kUdfReserveVDSSector + i) * kUdfBlockSize + 12, 4), kUdfReserveVDSSector + i);
  }
}

// Without a metadata partition, NSR02, anchors at 512 and near the end only.
TEST(UdfBuilderTest, PlainPartitionAndOtherAnchors) {
  UdfImageSpec spec = udfDisc();
  spec.metadata_partition = false;
  spec.nsr = "NSR02";
  spec.anchors = {UdfAnchor::At512, UdfAnchor::LastMinus256, UdfAnchor::Last};
  UdfLayout layout;
  const Bytes img = BuildUDFImage(spec, &layout);
  EXPECT_EQ(udfVRS(img, 17), "NSR02");
  EXPECT_EQ(layout.partition_start, 513u);
  // The last sector is sectors - 1, so 256 before it is sectors - 257.
  ASSERT_EQ(layout.anchor_sectors, (std::vector<uint32_t>{512, layout.sectors - 257, layout.sectors - 1}));
  EXPECT_EQ(udfLE(img, 256 * kUdfBlockSize, 2), 0u);  // no anchor at 256
  // Each anchor alone has to lead to the whole disc.
  for (uint32_t anchor : layout.anchor_sectors) {
    const udfReadBack got = udfTestReader(img).Read(anchor);
    EXPECT_FALSE(got.metadata);
    expectSameFiles(spec, got);
  }
}

// A bridge puts the ISO 9660 descriptors first, with a root the ISO side can list.
TEST(UdfBuilderTest, Iso9660Bridge) {
  UdfImageSpec spec = udfDisc();
  spec.iso9660_bridge = true;
  UdfLayout layout;
  const Bytes img = BuildUDFImage(spec, &layout);
  EXPECT_EQ(udfVRS(img, 16), "CD001");
  EXPECT_EQ(img[16 * kUdfBlockSize], 1);
  EXPECT_EQ(udfVRS(img, 17), "CD001");
  EXPECT_EQ(img[17 * kUdfBlockSize], 255);
  EXPECT_EQ(udfVRS(img, 18), "BEA01");
  EXPECT_EQ(udfVRS(img, 19), "NSR03");
  const size_t pvd = 16 * kUdfBlockSize;
  EXPECT_EQ(udfLE(img, pvd + 80, 4), layout.sectors);
  EXPECT_EQ(udfLE(img, pvd + 128, 2), kUdfBlockSize);
  // The root's directory record starts at 156, with its extent location two bytes in.
  const size_t root = udfLE(img, pvd + 158, 4) * kUdfBlockSize;
  EXPECT_EQ(img[root], 34);
  EXPECT_EQ(img[root + 25], 0x02);
  // The second record follows the 34-byte first one; its name starts at byte 33.
  EXPECT_EQ(img[root + 34 + 33], 1);  // ".."
  expectSameFiles(spec, udfTestReader(img).Read(256));
}

// A continuation extent: the entry holds the first extent and a type-3 descriptor to an
// allocation extent descriptor listing the rest.
TEST(UdfBuilderTest, ContinuationExtents) {
  UdfImageSpec spec;
  UdfFileSpec big = udfFile("/BDMV/STREAM/00002.M2TS", udfPattern(4 * 2048 + 7, 9), 2048);
  big.continuation = true;
  spec.files = {big};
  const Bytes img = BuildUDFImage(spec);
  const udfReadBack got = udfTestReader(img).Read(256);
  expectSameFiles(spec, got);
  // Find the file's entry: the only extended file entry of file type 5 with long descriptors.
  size_t entry = 0;
  for (size_t s = 0; s < img.size() / kUdfBlockSize; ++s) {
    const size_t at = s * kUdfBlockSize;
    if (udfLE(img, at, 2) == 266 && img[at + 27] == 5) entry = at;
  }
  ASSERT_NE(entry, 0u);
  // Two 16-byte descriptors: the first extent and the continuation.
  EXPECT_EQ(udfLE(img, entry + 212, 4), 32u);
  EXPECT_EQ(udfLE(img, entry + 216 + 16, 4) >> 30, 3u);
}

TEST(UdfBuilderTest, TagChecksumAndCrc) {
  EXPECT_EQ(UdfCrc(Bytes{}), 0);
  const Bytes text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(UdfCrc(text), 0x31C3);  // CRC-16/XMODEM check value
  Bytes tag(16, 1);
  tag[4] = 99;
  // Fifteen ones; the 99 in the checksum's own place is left out.
  EXPECT_EQ(UdfTagChecksum(tag), 15);
}

}  // namespace
}  // namespace pomex::testing
