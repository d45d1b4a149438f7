/*
 * Builds a UDF disc image in memory from a list of folders and files. A first pass turns the paths
 * into a tree and gives each entry, directory and file extent its block number, so descriptors can
 * point forward; only then is the total size known and the output allocated. The second pass fills
 * one scratch sector at a time: sector() clears it and picks the target, the caller sets fields,
 * and put() adds the tag and copies it out. File contents skip the scratch sector and go straight
 * to the output.
 */
#include "testing/udf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace pomex::testing {
namespace {

constexpr uint16_t kTagPVD = 1, kTagAVDP = 2, kTagPD = 5, kTagLVD = 6, kTagUSD = 7, kTagTD = 8;
constexpr uint16_t kTagFSD = 256, kTagFID = 257, kTagAED = 258, kTagFE = 261, kTagEFE = 266;
// Sizes of the fixed parts; the allocation descriptors, embedded data or name start right after
// them.
constexpr size_t kFEHeader = 176, kEFEHeader = 216, kFIDHeader = 38;
constexpr uint8_t kFileTypeDirectory = 4, kFileTypeFile = 5, kFileTypeMetadata = 250, kFileTypeMirror = 251;
constexpr uint8_t kCharDirectory = 0x02, kCharParent = 0x08;
// The top two bits of an extent's length hold its type and the other 30 the byte count. Type 3
// says that the extent holds more descriptors, not file data.
constexpr uint32_t kExtentContinuation = 3u << 30;
constexpr uint32_t kVDSSectors = 16;
// These lie past the recognition sectors, which run from 16 to 20 in a bridged image.
constexpr uint32_t kISORootSector = 24, kISOPathTableSector = 25;
constexpr char kMetadataPartitionId[] = "*UDF Metadata Partition";
constexpr uint16_t kUdfRevision = 0x0250;

// Writes the low `width` bytes of v, lowest first: 0x0250 in two bytes becomes 50 02. Higher bits
// are dropped.
void le(Bytes& b, size_t at, size_t width, uint64_t v) {
  // A field past the buffer is a fault of the builder's caller; stopping also tells the optimiser
  // the writes stay inside.
  if (at + width > b.size()) std::abort();
  for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// An ISO 9660 field in both byte orders, which takes up twice `width` bytes.
void bothEndian(Bytes& b, size_t at, size_t width, uint64_t v) {
  le(b, at, width, v);
  PutUint(b, at + width, width, v);
}

// A d-string field: compression id, the characters, and the used length in the last byte.
void dstring(Bytes& b, size_t at, size_t size, const std::string& text, uint8_t compression = 8) {
  Bytes chars{compression};
  for (unsigned char c : text) {
    // Each input byte is taken as one character, so the 16-bit form just puts a zero high byte
    // before it; UTF-8 sequences are not decoded.
    if (compression == 16) chars.push_back(0);
    chars.push_back(c);
  }
  // The last byte is kept free for the length. "AB" in a 32-byte field gives 8, 'A', 'B', zeros,
  // and a final 3 that counts the compression id as well.
  if (chars.size() > size - 1) chars.resize(size - 1);
  std::copy(chars.begin(), chars.end(), b.begin() + at);
  b[at + size - 1] = static_cast<uint8_t>(chars.size());
}

// Byte 0 holds flags and stays zero, the identifier starts at byte 1 and the suffix at byte 24.
// The text is not cut, so it may have at most 23 characters, which is exactly the length of
// kMetadataPartitionId.
void entityId(Bytes& b, size_t at, const std::string& id, uint16_t suffix = 0) {
  std::copy(id.begin(), id.end(), b.begin() + at + 1);
  le(b, at + 24, 2, suffix);
}

void timestamp(Bytes& b, size_t at, const UdfTime& t) {
  // The top four bits hold the type, 1 for local time, and the low twelve the zone in two's
  // complement: -60 minutes gives 0x1FC4.
  le(b, at, 2, 0x1000 | (static_cast<uint16_t>(t.zone_minutes) & 0x0FFF));
  le(b, at + 2, 2, t.year);
  b[at + 4] = static_cast<uint8_t>(t.month);
  b[at + 5] = static_cast<uint8_t>(t.day);
  b[at + 6] = static_cast<uint8_t>(t.hour);
  b[at + 7] = static_cast<uint8_t>(t.minute);
  b[at + 8] = static_cast<uint8_t>(t.second);
  b[at + 9] = t.centiseconds;
  b[at + 10] = t.hundreds_of_microseconds;
  b[at + 11] = t.microseconds;
}

// The descriptor takes 16 bytes; the last six are left as they are, zero in a fresh sector.
void longAD(Bytes& b, size_t at, uint32_t length, uint32_t lbn, uint16_t pref) {
  le(b, at, 4, length);
  le(b, at + 4, 4, lbn);
  le(b, at + 8, 2, pref);
}

// Tag identifier, version, serial, location, and the CRC and checksum over a descriptor of
// `size` bytes (the CRC covers what follows the tag).
void finishTag(Bytes& d, uint16_t id, uint16_t version, uint32_t location, size_t size) {
  le(d, 0, 2, id);
  le(d, 2, 2, version);
  le(d, 6, 2, 1);
  le(d, 10, 2, size - 16);
  // The body must be complete by now, since later changes to it would not match the CRC.
  le(d, 8, 2, UdfCrc(std::span<const uint8_t>(d).subspan(16, size - 16)));
  le(d, 12, 4, location);
  // Comes last because it sums the other tag bytes, the CRC among them.
  d[4] = UdfTagChecksum(std::span<const uint8_t>(d).first(16));
}

// A run of blocks: length in bytes, first block, and the number of the partition map that the
// block is counted in. For a continuation, the top bits of length carry the type.
struct udfExtent {
  uint32_t length = 0;
  uint32_t lbn = 0;
  uint16_t pref = 0;
};

// One file or folder of the tree. Parent and children are indexes into nodes_, which stay valid
// when the vector grows, as pointers would not.
struct udfNode {
  std::string name;
  bool directory = true;
  const UdfFileSpec* file = nullptr;
  int parent = 0;
  std::vector<int> children;
  uint32_t entry = 0;  // block of the entry in the content partition
  uint32_t data = 0;   // directories: block of their identifiers
  Bytes fids;
};

// Holds the state of a single build. Build appends to the node and extent lists and moves the
// output away at the end, so an object is good for one call. Block numbers count from the start of
// the content or the partition, sectors from the start of the image.
class udfImage {
 public:
  // Keeps a reference, so the spec must outlive the object.
  explicit udfImage(const UdfImageSpec& spec) : spec_(spec), tagVersion_(spec.nsr == "NSR02" ? 2 : 3) {}

  Bytes Build(UdfLayout* layout);

 private:
  // Returns the child with this name, making it if needed, so "a/x" and "a/y" share one node for
  // "a". A node that is already there keeps its kind.
  int child(int dir, const std::string& name, bool directory) {
    for (int c : nodes_[size_t(dir)].children) {
      if (nodes_[size_t(c)].name == name) return c;
    }
    nodes_.push_back({name, directory, nullptr, dir, {}, 0, 0, {}});
    const int id = int(nodes_.size()) - 1;
    // Looked up again by index because the push_back above may have moved the nodes.
    nodes_[size_t(dir)].children.push_back(id);
    return id;
  }
  int addPath(const std::string& path, bool directory) {
    int at = 0;
    size_t from = 0;
    while (from < path.size()) {
      size_t slash = path.find('/', from);
      if (slash == std::string::npos) slash = path.size();
      // Skips empty components, so "a//b" and "/a/b" name the same node. Components before the
      // last are made as folders whatever `directory` says, and an empty path yields the root,
      // index 0.
      if (slash > from) {
        const bool last = slash == path.size();
        at = child(at, path.substr(from, slash - from), last ? directory : true);
      }
      from = slash + 1;
    }
    return at;
  }
  Bytes fidBytes(const udfNode& target, bool parentEntry, uint8_t compression, uint8_t extra) const;
  // Index into the partition maps of the logical volume descriptor: the physical partition comes
  // first, the metadata partition second.
  uint16_t contentRef() const { return spec_.metadata_partition ? 1 : 0; }
  // The logical block number of a content block in the partition that holds it.
  uint32_t contentLbn(uint32_t block) const { return spec_.metadata_partition ? block : kUdfContentStart + block; }
  // The sector of a block of the content partition (the metadata partition or the physical one).
  uint32_t contentSector(uint32_t block) const;
  void writeEntry(const udfNode& node, uint32_t sector, uint32_t location);
  // Starts a new sector and returns the shared scratch buffer. The next call clears that buffer,
  // so a sector must be finished with put() before another is begun.
  Bytes& sector(uint32_t s) {
    scratch_.assign(kUdfBlockSize, 0);
    pending_ = s;
    return scratch_;
  }
  // Tag 0 stands for a sector without a UDF tag, such as the ISO ones or raw directory data. The
  // size sets how much the CRC covers; the whole block is copied either way.
  void put(size_t size, uint16_t tag, uint32_t location) {
    if (tag != 0) finishTag(scratch_, tag, tagVersion_, location, size);
    std::copy(scratch_.begin(), scratch_.end(), out_.begin() + size_t{pending_} * kUdfBlockSize);
  }

  const UdfImageSpec& spec_;
  uint16_t tagVersion_;
  std::vector<udfNode> nodes_;
  // Keyed by the address of the file's spec, so the file list must not change during the build.
  std::map<const UdfFileSpec*, std::vector<udfExtent>> extents_;
  std::vector<udfExtent> metaExtents_;  // physical-partition block runs of the metadata file
  uint32_t partitionStart_ = 0;
  Bytes out_;
  Bytes scratch_;
  uint32_t pending_ = 0;
};

Bytes udfImage::fidBytes(const udfNode& target, bool parentEntry, uint8_t compression, uint8_t extra) const {
  Bytes id;
  // The entry for the parent folder has no name, so its identifier stays empty.
  if (!parentEntry) {
    id.push_back(compression);
    for (unsigned char c : target.name) {
      if (compression == 16) id.push_back(0);
      id.push_back(c);
    }
  }
  // Rounded up to a multiple of four: a three-letter name in 8-bit form takes 38 + 4 = 42 bytes
  // and is padded to 44.
  const size_t size = (kFIDHeader + id.size() + 3) / 4 * 4;
  Bytes f(size, 0);
  le(f, 16, 2, 1);  // file version
  f[18] = static_cast<uint8_t>((target.directory ? kCharDirectory : 0) | (parentEntry ? kCharParent : 0) | extra);
  f[19] = static_cast<uint8_t>(id.size());
  // Needs the target's entry block, so entries are numbered before any identifier is built.
  longAD(f, 20, kUdfBlockSize, contentLbn(target.entry), contentRef());
  std::copy(id.begin(), id.end(), f.begin() + kFIDHeader);
  finishTag(f, kTagFID, tagVersion_, 0, size);
  return f;
}

uint32_t udfImage::contentSector(uint32_t block) const {
  if (!spec_.metadata_partition) return partitionStart_ + kUdfContentStart + block;
  // Walks the runs of the metadata file, taking off the blocks of each run passed. With runs of
  // two blocks, block 3 passes the first run and becomes block 1 of the second.
  for (const udfExtent& e : metaExtents_) {
    const uint32_t blocks = e.length / kUdfBlockSize;
    if (block < blocks) return partitionStart_ + e.lbn + block;
    block -= blocks;
  }
  ADD_FAILURE() << "metadata block beyond the metadata file";
  return 0;
}

// A file or directory entry with long allocation descriptors (or its data embedded); files'
// data lies in the physical partition, directories' in the content partition.
void udfImage::writeEntry(const udfNode& node, uint32_t s, uint32_t location) {
  const UdfFileSpec* f = node.file;
  // Folders have no file spec and take the extended form.
  const bool extended = f ? f->extended_entry : true;
  const size_t h = extended ? kEFEHeader : kFEHeader;
  Bytes& b = sector(s);
  std::vector<udfExtent> ads;
  uint8_t allocType = 1;
  uint64_t length = node.directory ? node.fids.size() : f->data.size();
  if (node.directory) {
    ads.push_back({uint32_t(node.fids.size()), contentLbn(node.data), contentRef()});
  } else if (f->embedded) {
    // Type 3 puts the data itself where the descriptors would be, right after the header.
    allocType = 3;
    if (h + f->data.size() > kUdfBlockSize) ADD_FAILURE() << "embedded data does not fit the entry";
    std::copy_n(f->data.begin(), std::min(f->data.size(), kUdfBlockSize - h), b.begin() + h);
  } else {
    // Build makes a list for an empty file too, so the lookup succeeds and gives no descriptors.
    ads = extents_.at(f);
  }
  b[16 + 11] = node.directory ? kFileTypeDirectory : kFileTypeFile;
  le(b, 16 + 4, 2, 4);  // strategy 4
  le(b, 16 + 8, 2, 1);  // one entry
  le(b, 34, 2, allocType);
  le(b, 36, 4, 0xFFFFFFFF);  // uid
  le(b, 40, 4, 0xFFFFFFFF);  // gid
  le(b, 44, 4, 0x1084 | (node.directory ? 0x2108 : 0));
  le(b, 48, 2, 1);
  le(b, 56, 8, length);
  const UdfTime when = f ? f->modified : UdfTime{};
  const size_t adAt = h;
  if (extended) {
    // The extended entry has an extra object size here, which pushes the block count and the times
    // back by eight bytes; it also holds a fourth time.
    le(b, 64, 8, length);
    le(b, 72, 8, (length + kUdfBlockSize - 1) / kUdfBlockSize);
    timestamp(b, 80, when);
    timestamp(b, 92, when);
    timestamp(b, 104, when);
    timestamp(b, 116, when);
    entityId(b, 168, "*pomex");
    // Derived from the entry's own block, so no two entries of the image share an id.
    le(b, 200, 8, location + 16);
  } else {
    le(b, 64, 8, (length + kUdfBlockSize - 1) / kUdfBlockSize);
    timestamp(b, 72, when);
    timestamp(b, 84, when);
    timestamp(b, 96, when);
    entityId(b, 128, "*pomex");
    le(b, 160, 8, location + 16);
  }
  // Embedded data counts as descriptor bytes, which brings it into the length field and under the
  // CRC.
  size_t adBytes = allocType == 3 ? f->data.size() : 0;
  for (const udfExtent& e : ads) {
    // The descriptors must fit in the block: one that runs past the end aborts in le.
    longAD(b, adAt + adBytes, e.length, e.lbn, e.pref);
    adBytes += 16;
  }
  // No extended attributes, which is why the descriptors can start directly after the header.
  le(b, extended ? 208 : 168, 4, 0);
  le(b, extended ? 212 : 172, 4, adBytes);
  put(h + adBytes, extended ? kTagEFE : kTagFE, location);
}

Bytes udfImage::Build(UdfLayout* layout) {
  // The root is node 0 and its own parent, so its parent identifier points back to itself.
  nodes_.push_back({"", true, nullptr, 0, {}, 0, 0, {}});
  for (const std::string& d : spec_.directories) addPath(d, true);
  for (const UdfFileSpec& f : spec_.files) nodes_[size_t(addPath(f.path, false))].file = &f;

  // Content blocks: the file set descriptor and its terminator, every entry, then each
  // directory's identifiers.
  uint32_t next = 2;
  // All entries get their blocks first, because the identifiers built in the next loop refer to
  // them.
  for (udfNode& n : nodes_) n.entry = next++;
  for (udfNode& n : nodes_) {
    if (!n.directory) continue;
    // The parent identifier comes first in each directory, so even an empty folder has data and
    // takes a block.
    n.fids = fidBytes(nodes_[size_t(n.parent)], true, 8, 0);
    for (int c : n.children) {
      const udfNode& k = nodes_[size_t(c)];
      const Bytes fid = fidBytes(k, false, k.file ? k.file->name_compression : 8, k.file ? k.file->characteristics : 0);
      n.fids.insert(n.fids.end(), fid.begin(), fid.end());
    }
    n.data = next;
    next += uint32_t((n.fids.size() + kUdfBlockSize - 1) / kUdfBlockSize);
  }
  const uint32_t contentBlocks = next;

  // Physical partition: the metadata file's and mirror's entries at blocks 0 and 1, the
  // content from block 32 (in runs with gaps when asked), then the files' data.
  uint32_t phys = kUdfContentStart;
  if (spec_.metadata_partition) {
    // Zero asks for a single run that holds all the content.
    const uint32_t run = spec_.metadata_extent_blocks ? spec_.metadata_extent_blocks : contentBlocks;
    for (uint32_t done = 0; done < contentBlocks; done += run) {
      const uint32_t n = std::min(run, contentBlocks - done);
      metaExtents_.push_back({n * uint32_t(kUdfBlockSize), phys, 0});
      // Leaves one unused block after each run when a run length was asked for. Five content
      // blocks in runs of two start at offsets 0, 3 and 6, so a reader that takes the file as
      // contiguous goes wrong.
      phys += n + (spec_.metadata_extent_blocks ? 1 : 0);
    }
  } else {
    phys += contentBlocks;
  }
  std::map<const UdfFileSpec*, uint32_t> aedBlocks;
  for (const UdfFileSpec& f : spec_.files) {
    if (f.embedded) continue;
    std::vector<udfExtent>& list = extents_[&f];
    // Zero means one extent for the whole file. Ten blocks of data with a step of four blocks give
    // extents of 4, 4 and 2 blocks, each followed by an unused block; an empty file gets none.
    const size_t step = f.extent_bytes ? f.extent_bytes : std::max<size_t>(f.data.size(), 1);
    for (size_t at = 0; at < f.data.size(); at += step) {
      const size_t n = std::min(step, f.data.size() - at);
      list.push_back({uint32_t(n), phys, 0});
      phys += uint32_t((n + kUdfBlockSize - 1) / kUdfBlockSize) + (f.extent_bytes ? 1 : 0);
    }
    // Reserves a block for the descriptors after the first. With a single extent there is nothing
    // to continue.
    if (f.continuation && list.size() > 1) aedBlocks[&f] = phys++;
  }
  const uint32_t partitionLength = phys;

  auto has = [&](UdfAnchor a) { return std::count(spec_.anchors.begin(), spec_.anchors.end(), a) > 0; };
  // The partition starts just after the last of the fixed anchors in use, 256 or 512.
  partitionStart_ = has(UdfAnchor::At512) ? 513 : 257;
  // Room for the anchors counted from the end. With a tail of 257, sector total - 257 is the first
  // one past the partition, so the anchor does not overwrite content.
  const uint32_t tail = has(UdfAnchor::LastMinus256) ? 257 : has(UdfAnchor::Last) ? 1 : 0;
  const uint32_t total = partitionStart_ + partitionLength + tail;
  out_.assign(size_t{total} * kUdfBlockSize, 0);

  // Recognition: ISO 9660 first when bridged, then BEA01, NSR, TEA01.
  uint32_t vrs = 16;
  if (spec_.iso9660_bridge) {
    Bytes& p = sector(vrs++);
    p[0] = 1;
    std::copy_n("CD001", 5, p.begin() + 1);
    p[6] = 1;
    std::fill_n(p.begin() + 8, 32 + 32, ' ');
    std::copy_n(spec_.volume_id.begin(), std::min<size_t>(spec_.volume_id.size(), 32), p.begin() + 40);
    bothEndian(p, 80, 4, total);
    bothEndian(p, 120, 2, 1);
    bothEndian(p, 124, 2, 1);
    bothEndian(p, 128, 2, kUdfBlockSize);
    // The path table has one entry of ten bytes, the one written to kISOPathTableSector below.
    bothEndian(p, 132, 4, 10);
    // The table's location is stored twice, little-endian here and big-endian at 148, and both
    // point to the same table.
    le(p, 140, 4, kISOPathTableSector);
    PutUint(p, 148, 4, kISOPathTableSector);
    // A 34-byte directory record for the root, embedded in the volume descriptor.
    p[156] = 34;
    bothEndian(p, 158, 4, kISORootSector);
    bothEndian(p, 166, 4, kUdfBlockSize);
    p[181] = 0x02;
    bothEndian(p, 184, 2, 1);
    p[188] = 1;
    p[881] = 1;
    put(kUdfBlockSize, 0, 0);
    Bytes& t = sector(vrs++);
    t[0] = 255;
    std::copy_n("CD001", 5, t.begin() + 1);
    t[6] = 1;
    put(kUdfBlockSize, 0, 0);
    Bytes& root = sector(kISORootSector);
    // The records for the folder itself and its parent, named by the single bytes 0 and 1. Both
    // point to this sector, so the ISO side shows an empty root.
    for (size_t i = 0; i < 2; ++i) {
      const size_t r = 34 * i;
      root[r] = 34;
      bothEndian(root, r + 2, 4, kISORootSector);
      bothEndian(root, r + 10, 4, kUdfBlockSize);
      root[r + 25] = 0x02;
      bothEndian(root, r + 28, 2, 1);
      root[r + 32] = 1;
      root[r + 33] = static_cast<uint8_t>(i);
    }
    put(kUdfBlockSize, 0, 0);
    Bytes& path = sector(kISOPathTableSector);
    path[0] = 1;
    le(path, 2, 4, kISORootSector);
    le(path, 6, 2, 1);
    put(kUdfBlockSize, 0, 0);
  }
  for (const std::string& id : {std::string("BEA01"), spec_.nsr, std::string("TEA01")}) {
    Bytes& v = sector(vrs++);
    // The identifier sits after a type byte that stays zero. These sectors have no UDF tag.
    std::copy_n(id.begin(), std::min<size_t>(id.size(), 5), v.begin() + 1);
    v[6] = 1;
    put(kUdfBlockSize, 0, 0);
  }

  // Both volume descriptor sequences.
  // Real discs do not fix the order of the partition and logical volume descriptors.
  const uint32_t lvdOffset = spec_.lvd_before_pd ? 1 : 2;
  const uint32_t pdOffset = spec_.lvd_before_pd ? 2 : 1;
  // Writes the same descriptors at both places; what differs is the location in each tag, and with
  // it the tag checksum.
  for (uint32_t base : {kUdfMainVDSSector, kUdfReserveVDSSector}) {
    Bytes& pvd = sector(base);
    le(pvd, 16, 4, 0);
    dstring(pvd, 24, 32, spec_.volume_id, spec_.volume_id_compression);
    le(pvd, 56, 2, 1);
    le(pvd, 58, 2, 1);
    le(pvd, 60, 2, 2);
    le(pvd, 62, 2, 3);
    le(pvd, 64, 4, 1);
    le(pvd, 68, 4, 1);
    dstring(pvd, 72, 128, spec_.volume_id);
    entityId(pvd, 388, "*pomex");
    put(512, kTagPVD, base);

    Bytes& pd = sector(base + pdOffset);
    // The sequence numbers, 1 here and 2 for the logical volume, go with the descriptor and not
    // with its position, so swapping the sectors leaves them alone.
    le(pd, 16, 4, 1);
    le(pd, 20, 2, 1);
    le(pd, 22, 2, 0);
    entityId(pd, 24, spec_.nsr == "NSR02" ? "+NSR02" : "+NSR03");
    le(pd, 184, 4, 1);
    le(pd, 188, 4, partitionStart_);
    le(pd, 192, 4, partitionLength);
    put(512, kTagPD, base + pdOffset);

    Bytes& lvd = sector(base + lvdOffset);
    le(lvd, 16, 4, 2);
    dstring(lvd, 84, 128, spec_.volume_id);
    le(lvd, 212, 4, kUdfBlockSize);
    entityId(lvd, 216, "*OSTA UDF Compliant", kUdfRevision);
    // Points to the file set descriptor, which is block 0 of the content; a reader starts from
    // here to find the root folder.
    longAD(lvd, 248, kUdfBlockSize, contentLbn(0), contentRef());
    // The map of the physical partition takes 6 bytes and that of the metadata partition 64, so
    // the descriptor is 446 or 510 bytes long.
    const size_t maps = spec_.metadata_partition ? 6 + 64 : 6;
    le(lvd, 264, 4, maps);
    le(lvd, 268, 4, spec_.metadata_partition ? 2 : 1);
    entityId(lvd, 272, "*pomex");
    lvd[440] = 1;
    lvd[441] = 6;
    le(lvd, 442, 2, 1);
    le(lvd, 444, 2, 0);
    if (spec_.metadata_partition) {
      const size_t m = 446;
      lvd[m] = 2;
      lvd[m + 1] = 64;
      entityId(lvd, m + 4, kMetadataPartitionId, kUdfRevision);
      le(lvd, m + 36, 2, 1);
      le(lvd, m + 38, 2, 0);
      // Blocks 0 and 1 of the physical partition, where the two metadata entries are written
      // further down.
      le(lvd, m + 40, 4, 0);  // metadata file
      le(lvd, m + 44, 4, 1);  // mirror
      le(lvd, m + 48, 4, 0xFFFFFFFF);
      le(lvd, m + 52, 4, 32);
      le(lvd, m + 56, 2, 32);
    }
    put(440 + maps, kTagLVD, base + lvdOffset);

    Bytes& usd = sector(base + 3);
    le(usd, 16, 4, 3);
    // Lists no free extents, so the descriptor ends after its count at byte 24.
    put(24, kTagUSD, base + 3);
    // A terminator has an empty body: the cleared sector gets nothing but its tag.
    sector(base + 4);
    put(512, kTagTD, base + 4);
  }

  // Anchors.
  std::vector<uint32_t> anchorSectors;
  for (UdfAnchor a : spec_.anchors) {
    const uint32_t s = a == UdfAnchor::At256   ? 256
                       : a == UdfAnchor::At512 ? 512
                       : a == UdfAnchor::Last  ? total - 1
                                               : total - 257;
    anchorSectors.push_back(s);
    Bytes& avdp = sector(s);
    le(avdp, 16, 4, kVDSSectors * kUdfBlockSize);
    le(avdp, 20, 4, kUdfMainVDSSector);
    le(avdp, 24, 4, kVDSSectors * kUdfBlockSize);
    le(avdp, 28, 4, kUdfReserveVDSSector);
    put(512, kTagAVDP, s);
  }

  // The metadata file and its mirror, with short descriptors into the physical partition.
  if (spec_.metadata_partition) {
    // Both entries list the same runs, so the mirror shares the content blocks and has no copy of
    // its own.
    for (uint32_t which = 0; which < 2; ++which) {
      Bytes& m = sector(partitionStart_ + which);
      m[16 + 11] = which == 0 ? kFileTypeMetadata : kFileTypeMirror;
      le(m, 16 + 4, 2, 4);
      le(m, 16 + 8, 2, 1);
      le(m, 34, 2, 0);
      le(m, 48, 2, 1);
      le(m, 56, 8, uint64_t{contentBlocks} * kUdfBlockSize);
      le(m, 64, 8, uint64_t{contentBlocks} * kUdfBlockSize);
      le(m, 72, 8, contentBlocks);
      entityId(m, 168, "*pomex");
      size_t at = kEFEHeader;
      for (const udfExtent& e : metaExtents_) {
        // Short descriptors take 8 bytes and name no partition, as the blocks lie in the one that
        // holds the entry. Three runs take 24 bytes.
        le(m, at, 4, e.length);
        le(m, at + 4, 4, e.lbn);
        at += 8;
      }
      le(m, 212, 4, at - kEFEHeader);
      put(at, kTagEFE, which);
    }
  }

  // File set descriptor, its terminator, entries and directories.
  const uint32_t fsdSector = contentSector(0);
  Bytes& fsd = sector(fsdSector);
  UdfTime made;
  timestamp(fsd, 16, made);
  le(fsd, 28, 2, 3);
  le(fsd, 30, 2, 3);
  le(fsd, 32, 4, 1);
  le(fsd, 36, 4, 1);
  dstring(fsd, 112, 128, spec_.volume_id);
  dstring(fsd, 304, 32, spec_.volume_id);
  longAD(fsd, 400, kUdfBlockSize, contentLbn(nodes_[0].entry), contentRef());
  entityId(fsd, 416, "*OSTA UDF Compliant", kUdfRevision);
  put(512, kTagFSD, contentLbn(0));
  sector(contentSector(1));
  put(512, kTagTD, contentLbn(1));
  for (const udfNode& n : nodes_) {
    writeEntry(n, contentSector(n.entry), contentLbn(n.entry));
    if (!n.directory) continue;
    // Cuts the identifiers at block boundaries, so one of them may begin in one block and end in
    // the next.
    for (size_t done = 0; done < n.fids.size(); done += kUdfBlockSize) {
      const uint32_t block = n.data + uint32_t(done / kUdfBlockSize);
      // Looked up block by block, because neighbouring content blocks can lie apart when the
      // metadata file has several runs.
      Bytes& d = sector(contentSector(block));
      const size_t count = std::min(kUdfBlockSize, n.fids.size() - done);
      std::copy_n(n.fids.begin() + long(done), count, d.begin());
      put(kUdfBlockSize, 0, 0);
    }
  }

  // File data, and the allocation extents that continue descriptor lists.
  for (const UdfFileSpec& f : spec_.files) {
    if (f.embedded) continue;
    const std::vector<udfExtent>& list = extents_[&f];
    size_t at = 0;
    // Has to run before the lists are shortened below, while they still name each data extent with
    // its plain length.
    for (const udfExtent& e : list) {
      std::copy_n(f.data.begin() + long(at), e.length,
                  out_.begin() + (size_t{partitionStart_} + e.lbn) * kUdfBlockSize);
      at += e.length;
    }
  }
  for (const auto& [f, block] : aedBlocks) {
    std::vector<udfExtent>& list = extents_[f];
    Bytes& aed = sector(partitionStart_ + block);
    size_t at = 24;
    // Starts at 1 because the first extent stays in the file's entry. With three extents, two
    // descriptors go here and take 32 bytes.
    for (size_t i = 1; i < list.size(); ++i, at += 16) longAD(aed, at, list[i].length, list[i].lbn, list[i].pref);
    le(aed, 20, 4, at - 24);
    put(at, kTagAED, block);
    list.resize(1);
    // The entry now lists the first extent and then the block that holds the rest.
    list.push_back({kExtentContinuation | uint32_t(kUdfBlockSize), block, 0});
  }
  // Entries are written last of all when a continuation changed a file's descriptors.
  for (const udfNode& n : nodes_) {
    // The earlier write used the full list. This one starts from a cleared sector and replaces the
    // whole block, so no old descriptors remain.
    if (n.file && aedBlocks.contains(n.file)) writeEntry(n, contentSector(n.entry), contentLbn(n.entry));
  }

  if (layout) {
    *layout = {partitionStart_, partitionLength,
               total,           spec_.metadata_partition ? partitionStart_ : 0,
               fsdSector,       kUdfMainVDSSector + lvdOffset,
               anchorSectors};
  }
  // out_ is a member, so without the move the whole image would be copied.
  return std::move(out_);
}

}  // namespace

// CRC-16 with polynomial 0x1021, starting at zero and taking the highest bit first. The single
// byte 0x01 gives 0x1021, and empty input gives 0.
uint16_t UdfCrc(std::span<const uint8_t> data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc ^= uint16_t(byte) << 8;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

uint8_t UdfTagChecksum(std::span<const uint8_t> tag) {
  uint8_t sum = 0;
  for (size_t i = 0; i < 16 && i < tag.size(); ++i) {
    // Byte 4 is where the checksum itself is stored, so it is left out of the sum, which wraps at
    // 256.
    if (i != 4) sum = static_cast<uint8_t>(sum + tag[i]);
  }
  return sum;
}

Bytes BuildUDFImage(const UdfImageSpec& spec, UdfLayout* layout) { return udfImage(spec).Build(layout); }

}  // namespace pomex::testing
