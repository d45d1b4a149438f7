// A read-only reader of UDF disc images as Blu-ray discs record them (ECMA-167 volume and file
// structures with the UDF 2.50 metadata partition), working on the image file itself: the
// volume recognition (behind an ISO 9660 bridge or not), the anchor, the volume descriptors in
// any order, partition maps, address resolution, file entries, allocation descriptors with
// their continuation extents, directories, lookups and file streams.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "bdinfo/fs/stream_io.h"

namespace pomex::bdinfo {

struct UDFLongAD {
  uint32_t length = 0;
  uint32_t lbn = 0;
  uint16_t pref = 0;
};

struct UDFAllocationDescriptor {
  uint32_t length = 0;  // bytes, extent type dropped
  uint32_t lbn = 0;
  uint16_t pref = 0;
};

struct UDFPartitionMap {
  uint8_t kind = 0;  // 1, 2 or 0 for any other type
  uint16_t partitionNumber = 0;
  uint32_t metadataICBLBN = 0;
  bool isMetadata = false;
};

// A file entry or extended file entry with the block it was read from.
struct UDFEntry {
  bool extended = false;
  uint16_t icbFlags = 0;
  uint64_t informationLength = 0;
  std::array<uint8_t, 12> modificationTime{};
  uint32_t extendedAttributesLength = 0;
  uint32_t allocationDescriptorsLength = 0;
  std::vector<uint8_t> block;
  size_t HeaderSize() const { return extended ? 216 : 176; }
  int AllocationType() const { return icbFlags & 7; }
};

struct UDFFileIdentifier {
  uint8_t characteristics = 0;
  uint8_t identifierLength = 0;
  UDFLongAD icb;
  std::string name;
  bool IsDirectory() const { return (characteristics & 0x02) != 0; }
  bool IsParent() const { return (characteristics & 0x08) != 0; }
};

class UDFReader;

// Where a stretch of a file lies in the image.
struct UDFExtent {
  int64_t FileOffset = 0;
  int64_t Length = 0;
  int64_t ImageOffset = 0;
};

class UDFFile {
 public:
  UDFFile(std::shared_ptr<UDFReader> reader, std::string name, UDFLongAD icb)
      : reader_(std::move(reader)), Name(std::move(name)), icb_(icb) {}
  // 0 when the entry cannot be read (tried again next time).
  int64_t Size();
  std::chrono::system_clock::time_point ModTime();
  Result<std::unique_ptr<ReadStream>> Open();
  // The file's bytes as extents of the image, in file order, for a reader that takes the image
  // itself; a file whose data sits in its entry has none ("no allocation descriptors found").
  Result<std::vector<UDFExtent>> Extents();

 private:
  std::shared_ptr<UDFReader> reader_;

 public:
  const std::string Name;

 private:
  UDFLongAD icb_;
  int64_t size_ = 0;
  std::chrono::system_clock::time_point modTime_{};
  bool known_ = false;
};

class UDFDirectory {
 public:
  UDFDirectory(std::shared_ptr<UDFReader> reader, std::string name, std::string path, UDFLongAD icb)
      : reader_(std::move(reader)), Name(std::move(name)), Path(std::move(path)), icb_(icb) {}
  Result<std::vector<std::shared_ptr<UDFFile>>> GetFiles();
  Result<std::vector<std::shared_ptr<UDFDirectory>>> GetDirectories();
  Result<std::vector<UDFFileIdentifier>> Entries();
  // The entry's place in its partition: the same for every path that leads to it.
  std::string Key() const;

 private:
  std::shared_ptr<UDFReader> reader_;

 public:
  const std::string Name;
  const std::string Path;

 private:
  UDFLongAD icb_;
  std::once_flag once_;
  std::vector<UDFFileIdentifier> entries_;
  Error entriesErr_;
};

class UDFReader : public std::enable_shared_from_this<UDFReader> {
 public:
  static Result<std::shared_ptr<UDFReader>> Open(const std::string& path);
  ~UDFReader();
  Status Close();

  const std::string& GetVolumeLabel() const { return volumeLabel_; }
  uint32_t BlockSize() const { return blockSize_; }
  uint32_t PartitionStart() const { return partitionStart_; }
  uint32_t PartitionSize() const { return partitionSize_; }
  uint32_t FileSetLocation() const { return fileSetLocation_; }
  UDFLongAD RootICB() const { return rootICB_; }
  std::vector<std::string> DebugPartitionMaps() const;

  Result<std::shared_ptr<UDFDirectory>> ReadDirectory(const std::string& path);
  Result<std::shared_ptr<UDFFile>> FindFile(const std::string& path);

  // The volume side, for the directory and file records.
  Result<uint32_t> ResolveLBAddr(uint32_t lbn, uint16_t pref) const;
  Status ReadFullAt(int64_t offset, std::span<uint8_t> buf) const;
  // Reads what it can at offset; 0 at the end of the image.
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> buf) const;
  Result<std::vector<uint8_t>> ReadBlock(uint32_t physicalBlock) const;
  Result<UDFEntry> ReadFileEntryWithData(const UDFLongAD& icb) const;
  std::vector<UDFAllocationDescriptor> ReadAllocationDescriptors(const UDFEntry& entry, uint16_t shortPref) const;

 private:
  UDFReader() = default;
  Status initialize();
  Status verifyVolume();
  Result<std::pair<uint32_t, uint32_t>> findAnchor();
  Status readVolumeDescriptorSequence(uint32_t length, uint32_t location);
  Status parsePartitionMaps(std::span<const uint8_t> table, uint32_t count);
  Status loadMetadataFile();
  Result<uint32_t> resolve(uint32_t lbn, uint16_t pref, int depth) const;
  void appendDescriptors(std::span<const uint8_t> area, int type, uint16_t shortPref,
                         std::vector<UDFAllocationDescriptor>& out, int& hops) const;

  int fd_ = -1;
  int64_t fileSize_ = 0;
  std::string volumeLabel_;
  uint32_t blockSize_ = 2048;
  uint32_t partitionStart_ = 0;
  uint32_t partitionSize_ = 0;
  bool partitionSeen_ = false;
  std::map<uint16_t, uint32_t> partitionStarts_;
  std::vector<UDFPartitionMap> partitionMaps_;
  std::vector<uint8_t> mapTable_;
  uint32_t mapCount_ = 0;
  UDFLongAD rootICB_;
  bool fileSetLoaded_ = false;
  uint32_t fileSetLocation_ = 0;
  uint16_t fileSetPref_ = 0;
  bool fileSetRecorded_ = false;  // the logical volume names the place
  bool fileSetKnown_ = false;     // a logical volume descriptor was read
  std::optional<UDFLongAD> metadataFileICB_;
  std::vector<UDFAllocationDescriptor> metadataAllocDescs_;
};

// Names compared with simple case folding.
bool EqualFoldName(std::string_view a, std::string_view b);

}  // namespace pomex::bdinfo
