/*
 * Opens a UDF disc image and works out where its files lie. UDFReader::Open checks the recognition
 * sequence, follows an anchor to the volume descriptor sequence, and learns from it the block
 * size, the partition starts, the partition maps and the place of the file set descriptor, from
 * which the root ICB is kept. The order matters: addresses resolve only once the partition starts
 * and maps are in, and a metadata partition needs its own file's extents loaded first. Reads of
 * the image pass an absolute offset over one descriptor, so they share no file position.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/format.h"
#include "bdinfo/fs/fs.h"
#include "bdinfo/fs/udf/udf.h"

namespace pomex::bdinfo {

namespace {

// Volume-level structures are addressed in sectors of this fixed size. The file set descriptor and
// file entries go by blockSize_, which comes from the logical volume descriptor and may differ.
constexpr uint32_t kSectorSize = 2048;
constexpr uint16_t kTagPVD = 1, kTagAVDP = 2, kTagPD = 5, kTagLVD = 6, kTagTD = 8;
constexpr uint16_t kTagFSD = 256, kTagAED = 258, kTagFE = 261, kTagEFE = 266;
// A descriptor sequence longer than this is damaged; real ones hold a handful of sectors.
constexpr uint32_t kMaxSequenceSectors = 1024;
// Where Blu-ray discs keep the file set descriptor in their first partition, for a logical
// volume that does not say.
constexpr uint32_t kUsualFileSetBlock = 32;
// Continuation extents followed per entry, and descriptors kept, before the chain is cut.
constexpr int kMaxContinuations = 256;
constexpr size_t kMaxDescriptors = 1 << 16;

// A field past the end of the buffer reads as 0 instead of failing. No descriptor tag used here is
// 0, so a buffer too short to hold a tag is rejected by the tag checks.
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  // The top byte is widened to uint32_t before the shift, because a byte promotes to int and a
  // shift by 24 could reach its sign bit.
  return at + 4 <= b.size()
             ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24)
             : 0;
}
uint64_t le64(std::span<const uint8_t> b, size_t at) { return le32(b, at) | uint64_t{le32(b, at + 4)} << 32; }

std::string hex(std::span<const uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Makes at most three bytes, which covers code points up to 0xFFFF, the largest that decodeString
// passes. For example 0xE9 becomes C3 A9.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string rtrimBlanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A d-string: compression id 8 (bytes) or 16 (UTF-16 big-endian).
std::string decodeString(std::span<const uint8_t> field) {
  if (field.empty()) return "";
  std::string out;
  if (field[0] == 8) {
    // A zero ends the text early, so padding behind it in the fixed-size field is not copied.
    for (size_t i = 1; i < field.size() && field[i] != 0; ++i) out += char(field[i]);
  } else if (field[0] == 16) {
    for (size_t i = 1; i + 1 < field.size(); i += 2) {
      const uint32_t u = uint32_t(field[i]) << 8 | field[i + 1];
      if (u == 0) break;
      // Units are decoded one at a time, so surrogates are never paired: a character written as a
      // surrogate pair comes out as two U+FFFD marks.
      appendUTF8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  } else {
    // An unknown compression id gives an empty string, not an error, so an odd label does not stop
    // the volume from opening.
    return "";
  }
  return rtrimBlanks(out);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ' ';
    out += lines[i];
  }
  return out + "]";
}

}  // namespace

const Error ErrEOF = errors::New("EOF");
const Error ErrNotUDF = errors::New("not a valid UDF volume");
const Error ErrUnexpectedEOF = errors::New("unexpected EOF");

// Loops because one Read may deliver less than asked. An end before the first byte is ErrEOF, so a
// caller can tell a clean end from a record cut in the middle, which is ErrUnexpectedEOF. An empty
// buffer succeeds without reading.
Status ReadFull(ReadStream& in, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    POMEX_ASSIGN_OR_RETURN(size_t n, in.Read(buf.subspan(got)));
    if (n == 0) return Unexpected(got == 0 ? ErrEOF : ErrUnexpectedEOF);
    got += n;
  }
  return OkStatus();
}

UDFReader::~UDFReader() {
  if (fd_ >= 0) ::close(fd_);
}

Status UDFReader::Close() {
  if (fd_ < 0) return OkStatus();
  const int fd = fd_;
  // Cleared before the close, so that neither a second Close nor the destructor closes the same
  // number again, even if this close reports an error. From here on ReadAt refuses to read.
  fd_ = -1;
  if (::close(fd) != 0) return Unexpected(files::MakePathError("close", "", errno));
  return OkStatus();
}

Result<std::shared_ptr<UDFReader>> UDFReader::Open(const std::string& path) {
  std::shared_ptr<UDFReader> r(new UDFReader());
  // The reader owns the descriptor from this point, so the early returns below close it through
  // the destructor.
  r->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r->fd_ < 0) return Unexpected(Errorf("failed to open ISO file: %w", files::MakePathError("open", path, errno)));
  struct stat st {};
  if (::fstat(r->fd_, &st) != 0)
    return Unexpected(Errorf("failed to open ISO file: %w", files::MakePathError("stat", path, errno)));
  r->fileSize_ = st.st_size;
  if (auto s = r->initialize(); !s) return Unexpected(s.error());
  return r;
}

// Returns how many bytes were read. Reaching the end of the image gives a short count, not an
// error; ReadFullAt is the variant that insists on a full buffer.
Result<size_t> UDFReader::ReadAt(int64_t offset, std::span<uint8_t> buf) const {
  if (fd_ < 0) return Unexpected(errors::New("read on closed image"));
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::pread(fd_, buf.data() + got, buf.size() - got, offset + static_cast<int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unexpected(files::MakePathError("read", "", errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Status UDFReader::ReadFullAt(int64_t offset, std::span<uint8_t> buf) const {
  if (offset < 0) return Unexpected(ErrUnexpectedEOF);
  POMEX_ASSIGN_OR_RETURN(size_t n, ReadAt(offset, buf));
  if (n < buf.size()) return Unexpected(n == 0 ? ErrEOF : ErrUnexpectedEOF);
  return OkStatus();
}

Result<std::vector<uint8_t>> UDFReader::ReadBlock(uint32_t physicalBlock) const {
  if (blockSize_ == 0) return Unexpected(errors::New("udf: block size not set"));
  std::vector<uint8_t> block(blockSize_);
  // Multiplied in 64 bits: at 2048 bytes per block, block 2097152 already starts at 4 GiB, which a
  // 32-bit product cannot hold.
  POMEX_RETURN_IF_ERROR(ReadFullAt(int64_t{physicalBlock} * blockSize_, block));
  return block;
}

Status UDFReader::initialize() {
  if (auto s = verifyVolume(); !s) return Unexpected(Errorf("%w: %w", ErrNotUDF, s.error()));
  auto anchor = findAnchor();
  if (!anchor) return Unexpected(Errorf("failed to find anchor volume descriptor: %w", anchor.error()));
  if (auto s = readVolumeDescriptorSequence(anchor->first, anchor->second); !s) {
    return Unexpected(Errorf("failed to read volume descriptor sequence: %w", s.error()));
  }
  // Set when the sequence holds a logical volume descriptor, whether or not that descriptor
  // records a place for the file set.
  if (!fileSetKnown_) return Unexpected(errors::New("file set location not determined"));
  // The recorded place, resolved through its partition (the metadata partition on a Blu-ray
  // disc, the plain one on a bridge image), then the usual block of the first partition.
  std::vector<uint32_t> places;
  if (fileSetRecorded_) {
    // A recorded place that does not resolve is dropped without an error, which leaves the usual
    // block as the only candidate.
    if (auto at = ResolveLBAddr(fileSetLocation_, fileSetPref_); at) places.push_back(*at);
  }
  places.push_back(partitionStart_ + kUsualFileSetBlock);
  // The first candidate is the one that error messages describe. If the recorded place holds a
  // wrong tag and the usual block fails too, the tag and location reported are those of the
  // recorded place.
  const uint32_t loc = places.front();
  std::vector<uint8_t> fsd(512);
  uint16_t tag = 0;
  Error unread;
  for (uint32_t at : places) {
    if (auto s = ReadFullAt(int64_t{at} * blockSize_, fsd); !s) {
      if (at == loc) unread = s.error();
      continue;
    }
    if (le16(fsd, 0) == kTagFSD) {
      tag = kTagFSD;
      break;
    }
    if (at == loc) tag = le16(fsd, 0);
  }
  if (tag != kTagFSD && unread) return Unexpected(Errorf("failed to read file set descriptor: %w", unread));
  if (tag != kTagFSD) {
    return Unexpected(
        Errorf("invalid file set descriptor tag: %d (expected %d) at location %d (partition start: %d, "
               "fileSetLocation: %d)",
               tag, kTagFSD, loc, partitionStart_, fileSetLocation_));
  }
  rootICB_ = {le32(fsd, 400), le32(fsd, 404), le16(fsd, 408)};
  fileSetLoaded_ = true;
  return OkStatus();
}

// The recognition sequence may follow the ISO 9660 descriptors of a bridge volume, whose
// identifiers are read past like the extended area's own.
Status UDFReader::verifyVolume() {
  std::vector<std::string> lines;
  bool udf = false;
  // Scans sectors 16 to 31. Before an NSR identifier is met, an unknown identifier is an error
  // that lists what was found; after it, an unknown one merely ends the scan.
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t sector = 16 + i;
    std::vector<uint8_t> d(kSectorSize);
    POMEX_ASSIGN_OR_RETURN(size_t n, ReadAt(int64_t{sector} * kSectorSize, d));
    if (n == 0) break;
    // A partial sector means the image is cut short. An image that ends exactly on a sector
    // boundary only ends the scan, and the check after the loop decides.
    if (n < d.size()) return Unexpected(ErrUnexpectedEOF);
    // Trailing zeros are trimmed below, so a sector with an all-zero identifier gives an empty id
    // and ends the scan.
    std::string id(reinterpret_cast<const char*>(d.data() + 1), 5);
    while (!id.empty() && id.back() == '\0') id.pop_back();
    lines.push_back(Sprintf("Sector %d: '%s' (raw: %s)", sector, id, hex(std::span(d).subspan(1, 5))));
    if (id.empty() || id == "TEA01") break;
    if (id == "BEA01") continue;
    if (id == "NSR02" || id == "NSR03") {
      udf = true;
      continue;
    }
    if (!udf && (id == "CD001" || id == "CDW02" || id == "BOOT2")) continue;
    if (udf) break;
    return Unexpected(Errorf("NSR descriptor not found in VRS. Found descriptors: %s", joinLines(lines)));
  }
  if (!udf) return Unexpected(Errorf("NSR descriptor not found. Scanned descriptors: %s", joinLines(lines)));
  return OkStatus();
}

Result<std::pair<uint32_t, uint32_t>> UDFReader::findAnchor() {
  // Number of the last whole sector. An image of 1000 sectors gives 999, so sectors 256, 512, 743
  // and 999 are tried in that order. Candidates outside a smaller image are skipped, as are those
  // that cannot be read or carry another tag.
  const int64_t last = fileSize_ / kSectorSize - 1;
  for (int64_t s : {int64_t{256}, int64_t{512}, last - 256, last}) {
    if (s < 0 || s * kSectorSize >= fileSize_) continue;
    std::vector<uint8_t> avdp(512);
    if (!ReadFullAt(s * kSectorSize, avdp) || le16(avdp, 0) != kTagAVDP) continue;
    // Length first, then location, the order in which initialize hands them to
    // readVolumeDescriptorSequence. Both are uint32_t, so a swap would still compile.
    return std::pair{le32(avdp, 16), le32(avdp, 20)};
  }
  return Unexpected(errors::New("anchor volume descriptor not found"));
}

// The partition and logical volume descriptors come in either order on real discs, so the
// partition maps are resolved once the whole sequence has been read.
Status UDFReader::readVolumeDescriptorSequence(uint32_t length, uint32_t location) {
  // A partly used last sector counts as a whole one: 4097 bytes make 3 sectors.
  const uint32_t sectors = std::min<uint32_t>((length + kSectorSize - 1) / kSectorSize, kMaxSequenceSectors);
  for (uint32_t i = 0; i < sectors; ++i) {
    std::vector<uint8_t> d(kSectorSize);
    POMEX_RETURN_IF_ERROR(ReadFullAt((int64_t{location} + i) * kSectorSize, d));
    const uint16_t tag = le16(d, 0);
    if (tag == kTagTD) break;
    if (tag == kTagPVD) {
      volumeLabel_ = decodeString(std::span(d).subspan(24, 32));
    } else if (tag == kTagPD) {
      const uint16_t number = le16(d, 22);
      // Each partition's start is kept by number for the type 1 maps, while partitionStart_ below
      // serves as the fallback when no map applies.
      partitionStarts_[number] = le32(d, 188);
      if (!partitionSeen_) {
        partitionStart_ = le32(d, 188);
        partitionSize_ = le32(d, 192);
        // A start of 0 does not count as seen, so a later partition descriptor may still replace
        // it.
        partitionSeen_ = partitionStart_ != 0;
      }
    } else if (tag == kTagLVD) {
      const uint32_t bs = le32(d, 212);
      if (bs != 0) {
        // Only powers of two pass the last test: 2048 & 2047 is 0, while 3000 & 2999 is not. The
        // lower bound also matters to ReadFileEntryWithData, which copies from fixed offsets in a
        // block without checking its size.
        if (bs < 512 || bs > 65536 || (bs & (bs - 1)) != 0) {
          return Unexpected(Errorf("unsupported logical block size %d", bs));
        }
        blockSize_ = bs;
      }
      const uint32_t mtl = le32(d, 264);
      const uint32_t count = le32(d, 268);
      if (mtl != 0 && count != 0) {
        // The table starts at byte 440 of a 2048-byte sector, so at most 1608 bytes fit. Without
        // this limit the copy below would run past the end of the buffer.
        if (mtl > kSectorSize - 440) {
          return Unexpected(Errorf("failed to read partition map table: %w",
                                   Errorf("partition map table of %d bytes exceeds the descriptor", mtl)));
        }
        mapTable_.assign(d.begin() + 440, d.begin() + 440 + mtl);
        mapCount_ = count;
      }
      // Block 0 of the partition is a place like any other: authoring tools put the file set
      // there. Only a field left empty falls back to the usual block.
      const bool any = std::any_of(d.begin() + 248, d.begin() + 264, [](uint8_t b) { return b != 0; });
      fileSetLocation_ = any ? le32(d, 252) : kUsualFileSetBlock;
      fileSetPref_ = any ? le16(d, 256) : 0;
      fileSetRecorded_ = any;
      fileSetKnown_ = true;
    }
  }
  if (!mapTable_.empty()) {
    if (auto s = parsePartitionMaps(mapTable_, mapCount_); !s) {
      return Unexpected(Errorf("failed to parse partition maps: %w", s.error()));
    }
    // Must follow the parsing: the metadata file's own entry is found through the maps just built.
    POMEX_RETURN_IF_ERROR(loadMetadataFile());
  }
  return OkStatus();
}

Status UDFReader::parsePartitionMaps(std::span<const uint8_t> table, uint32_t count) {
  partitionMaps_.clear();
  metadataFileICB_.reset();
  metadataAllocDescs_.clear();
  size_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The length check below keeps pos within the table, so this subtraction cannot wrap.
    if (table.size() - pos < 2) return Unexpected(Errorf("partition map %d: truncated header", i));
    const uint8_t type = table[pos];
    const uint8_t len = table[pos + 1];
    if (len < 2 || pos + len > table.size()) return Unexpected(Errorf("partition map %d: invalid length %d", i, len));
    auto map = table.subspan(pos, len);
    UDFPartitionMap pm;
    if (type == 1) {
      if (len < 6) return Unexpected(Errorf("partition map %d: type1 too short: %d", i, len));
      pm.kind = 1;
      pm.partitionNumber = le16(map, 4);
    } else if (type == 2) {
      pm.kind = 2;
      if (len >= 36) {
        std::string id(reinterpret_cast<const char*>(map.data() + 5), 23);
        while (!id.empty() && id.back() == '\0') id.pop_back();
        // The leading asterisk is dropped, so the name matches with or without it.
        if (!id.empty() && id[0] == '*') id.erase(0, 1);
        if (id == "UDF Metadata Partition") {
          pm.isMetadata = true;
          if (len >= 44) pm.metadataICBLBN = le32(map, 40);
        }
      }
    }
    // Maps of any type are kept, because addresses refer to a map by its index here. Leaving one
    // out would shift the references to those after it.
    partitionMaps_.push_back(pm);
    pos += len;
  }
  for (const auto& pm : partitionMaps_) {
    if (pm.isMetadata) {
      // The first metadata map wins. Reference 0 resolves the block through the first map in the
      // table, and the length may stay 0 because ReadFileEntryWithData reads one whole block
      // regardless.
      metadataFileICB_ = UDFLongAD{0, pm.metadataICBLBN, 0};
      break;
    }
  }
  return OkStatus();
}

// Stores the extents of the metadata file, which resolve then uses to translate block numbers of
// the metadata partition. An image without such a partition succeeds with nothing to load.
Status UDFReader::loadMetadataFile() {
  if (!metadataFileICB_) {
    for (const auto& pm : partitionMaps_) {
      if (pm.isMetadata) return Unexpected(errors::New("metadata partition present but metadata file ICB not set"));
    }
    return OkStatus();
  }
  auto entry = ReadFileEntryWithData(*metadataFileICB_);
  if (!entry) return Unexpected(Errorf("failed to read metadata file entry: %w", entry.error()));
  auto descs = ReadAllocationDescriptors(*entry, 0);
  if (descs.empty()) return Unexpected(errors::New("metadata file has no allocation descriptors"));
  metadataAllocDescs_ = std::move(descs);
  return OkStatus();
}

Result<uint32_t> UDFReader::ResolveLBAddr(uint32_t lbn, uint16_t pref) const { return resolve(lbn, pref, 0); }

// A metadata extent that points back into the metadata partition would resolve forever; one
// level of indirection is all a disc uses.
Result<uint32_t> UDFReader::resolve(uint32_t lbn, uint16_t pref, int depth) const {
  if (pref < partitionMaps_.size()) {
    const UDFPartitionMap& pm = partitionMaps_[pref];
    if (pm.kind == 1) {
      auto it = partitionStarts_.find(pm.partitionNumber);
      // A map naming a partition that had no descriptor falls back to the first partition's start.
      return lbn + (it != partitionStarts_.end() ? it->second : partitionStart_);
    }
    if (pm.isMetadata) {
      if (depth > 0) return Unexpected(errors::New("metadata partition refers to itself"));
      const uint32_t bs = blockSize_ == 0 ? 2048 : blockSize_;
      uint64_t before = 0;
      // Treats the extents as one run of blocks. With 64 blocks at 100 followed by 32 at 500,
      // block 70 lies past the first 64, so it becomes 70 - 64 + 500 = 506, which is then resolved
      // through that extent's own partition. Empty extents take no space.
      for (const auto& ad : metadataAllocDescs_) {
        if (ad.length == 0) continue;
        const uint64_t blocks = (uint64_t{ad.length} + bs - 1) / bs;
        if (lbn < before + blocks) return resolve(static_cast<uint32_t>(lbn - before + ad.lbn), ad.pref, depth + 1);
        before += blocks;
      }
      return Unexpected(Errorf("metadata block out of range: %d", lbn));
    }
  }
  // Reached for a reference beyond the table and for type 2 maps other than metadata; both count
  // from the first partition.
  return lbn + partitionStart_;
}

Result<UDFEntry> UDFReader::ReadFileEntryWithData(const UDFLongAD& icb) const {
  POMEX_ASSIGN_OR_RETURN(uint32_t phys, ResolveLBAddr(icb.lbn, icb.pref));
  POMEX_ASSIGN_OR_RETURN(std::vector<uint8_t> block, ReadBlock(phys));
  UDFEntry e;
  const uint16_t tag = le16(block, 0);
  if (tag != kTagFE && tag != kTagEFE) return Unexpected(Errorf("unexpected tag type: %d at location %d", tag, phys));
  e.extended = tag == kTagEFE;
  e.icbFlags = le16(block, 34);
  e.informationLength = le64(block, 56);
  // The two kinds of entry agree up to the information length, but the later fields sit further on
  // in the extended one, so these offsets depend on the tag.
  const size_t timeAt = e.extended ? 92 : 84;
  std::copy_n(block.begin() + timeAt, 12, e.modificationTime.begin());
  e.extendedAttributesLength = le32(block, e.extended ? 208 : 168);
  e.allocationDescriptorsLength = le32(block, e.extended ? 212 : 172);
  // Moved last, after the fields have been read out of it. The entry keeps the block because
  // ReadAllocationDescriptors takes the descriptors from it.
  e.block = std::move(block);
  return e;
}

void UDFReader::appendDescriptors(std::span<const uint8_t> area, int type, uint16_t shortPref,
                                  std::vector<UDFAllocationDescriptor>& out, int& hops) const {
  // Type 0 descriptors have 8 bytes and no partition reference, so they take shortPref; the
  // 16-byte ones carry their own at byte 8.
  const size_t size = type == 0 ? 8 : 16;
  for (size_t at = 0; at + size <= area.size() && out.size() < kMaxDescriptors; at += size) {
    const uint32_t raw = le32(area, at);
    // The low 30 bits of the first word are the length and the top two the kind: 0xC0000800 is
    // kind 3, a continuation, of 2048 bytes.
    UDFAllocationDescriptor ad{raw & 0x3FFFFFFF, le32(area, at + 4), type == 0 ? shortPref : le16(area, at + 8)};
    if ((raw >> 30) != 3) {
      out.push_back(ad);
      continue;
    }
    // A continuation: the rest of the descriptors lie in an allocation extent descriptor.
    if (++hops > kMaxContinuations || ad.length == 0) return;
    // From here on a failure ends the list quietly, and the caller keeps the descriptors gathered
    // so far. The hop count is passed by reference through the recursion, so a chain that loops
    // back on itself still ends.
    auto phys = ResolveLBAddr(ad.lbn, ad.pref);
    if (!phys) return;
    auto block = ReadBlock(*phys);
    if (!block || le16(*block, 0) != kTagAED) return;
    // The smallest of the recorded length, the rest of the block and the rest of the extent, the
    // latter two after a 24-byte header. Recorded 4000, a 2048-byte block and a 1024-byte extent
    // give min(4000, 2024, 1000) = 1000.
    const size_t len = std::min<size_t>({le32(*block, 20), block->size() - 24, ad.length > 24 ? ad.length - 24 : 0});
    appendDescriptors(std::span(*block).subspan(24, len), type, shortPref, out, hops);
    return;
  }
}

// An empty result can mean no descriptors, an area that overruns the block, or an allocation type
// other than 0 and 1; callers cannot tell these apart.
std::vector<UDFAllocationDescriptor> UDFReader::ReadAllocationDescriptors(const UDFEntry& e, uint16_t shortPref) const {
  std::vector<UDFAllocationDescriptor> out;
  // Summed in 64 bits, so that huge recorded lengths cannot wrap around and pass the bounds check
  // below.
  const uint64_t start = e.HeaderSize() + uint64_t{e.extendedAttributesLength};
  const uint64_t a = e.allocationDescriptorsLength;
  if (a == 0 || start + a > e.block.size()) return out;
  const int type = e.AllocationType();
  if (type != 0 && type != 1) return out;
  int hops = 0;
  appendDescriptors(std::span(e.block).subspan(start, a), type, shortPref, out, hops);
  return out;
}

// The number in front of each line is the map's index, the same value that addresses use as
// partition reference. Metadata maps are also kind 2, so they are tested for first.
std::vector<std::string> UDFReader::DebugPartitionMaps() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < partitionMaps_.size(); ++i) {
    const auto& pm = partitionMaps_[i];
    if (pm.kind == 1) {
      out.push_back(Sprintf("%d:type1 partNum=%d", i, pm.partitionNumber));
    } else if (pm.isMetadata) {
      out.push_back(Sprintf("%d:type2 metadata icbLBN=%d", i, pm.metadataICBLBN));
    } else if (pm.kind == 2) {
      out.push_back(Sprintf("%d:type2", i));
    } else {
      out.push_back(Sprintf("%d:unknown", i));
    }
  }
  return out;
}

}  // namespace pomex::bdinfo
