// UDF disc images as Blu-ray discs are recorded: the volume recognition sequence (optionally
// behind an ISO 9660 bridge), anchors, the main and reserve volume descriptor sequences, one
// physical partition and (UDF 2.50) a metadata partition whose metadata file holds the file set
// descriptor, the file entries and the directories. Files may span several extents, continue
// their allocation descriptors in an allocation extent, or keep their data in the entry. Tag
// checksums and CRCs are filled in, so stricter readers accept the images too.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testing/byte_writer.h"

namespace pomex::testing {

inline constexpr size_t kUdfBlockSize = 2048;
// Where the metadata (or, without a metadata partition, the file set) begins in the partition.
inline constexpr uint32_t kUdfContentStart = 32;
inline constexpr uint32_t kUdfMainVDSSector = 32;
inline constexpr uint32_t kUdfReserveVDSSector = 48;

enum class UdfAnchor { At256, At512, LastMinus256, Last };

struct UdfTime {
  int year = 2020;
  int month = 1;
  int day = 2;
  int hour = 3;
  int minute = 4;
  int second = 5;
  // The three sub-second fields as stored, each 0 to 99.
  uint8_t centiseconds = 0;
  uint8_t hundreds_of_microseconds = 0;
  uint8_t microseconds = 0;
  int16_t zone_minutes = 0;  // written in the type-and-zone word
};

struct UdfFileSpec {
  std::string path;  // "/BDMV/index.bdmv"; folders are made as needed
  Bytes data;
  // Above 0: the data is cut into extents of this many bytes (whole blocks), each followed by
  // an unused block so that no two are contiguous.
  size_t extent_bytes = 0;
  // With several extents: the entry holds the first and a continuation extent (type 3) to an
  // allocation extent descriptor that holds the others.
  bool continuation = false;
  bool embedded = false;         // data in the entry itself (allocation type 3)
  bool extended_entry = true;    // extended file entry (tag 266), else file entry (tag 261)
  uint8_t name_compression = 8;  // 8: bytes; 16: UTF-16 big-endian
  uint8_t characteristics = 0;   // extra file characteristics bits: 0x01 hidden, 0x04 deleted
  UdfTime modified;
};

struct UdfImageSpec {
  std::string volume_id = "POMEX_DISC";
  uint8_t volume_id_compression = 8;
  std::string nsr = "NSR03";
  bool iso9660_bridge = false;  // CD001 descriptors (and an empty root) at sector 16 first
  bool metadata_partition = true;
  bool lvd_before_pd = false;  // the logical volume descriptor recorded ahead of the partition's
  // Above 0: the metadata file is cut into extents of this many blocks, with a gap after each.
  uint32_t metadata_extent_blocks = 0;
  std::vector<UdfAnchor> anchors = {UdfAnchor::At256};
  std::vector<std::string> directories;  // folders to make even when empty
  std::vector<UdfFileSpec> files;
};

// Where the builder put things, for tests that patch or check single fields.
struct UdfLayout {
  uint32_t partition_start = 0;  // sector
  uint32_t partition_length = 0;
  uint32_t sectors = 0;
  uint32_t metadata_file_sector = 0;  // the metadata file's entry (metadata partition only)
  uint32_t file_set_sector = 0;
  uint32_t lvd_sector = 0;
  std::vector<uint32_t> anchor_sectors;
};

Bytes BuildUDFImage(const UdfImageSpec& spec, UdfLayout* layout = nullptr);
// CRC-16/CCITT (polynomial 0x1021, initial 0), as descriptor tags carry it.
uint16_t UdfCrc(std::span<const uint8_t> data);
// The tag's checksum byte: the sum of the other fifteen tag bytes.
uint8_t UdfTagChecksum(std::span<const uint8_t> tag);

}  // namespace pomex::testing
