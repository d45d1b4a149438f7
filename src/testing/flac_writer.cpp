/*
 * Packs FLAC metadata into bytes: the stream header wraps the STREAMINFO block and can add a
 * comment block.
 */
#include "testing/flac_writer.h"

namespace pomex::testing {
namespace {

constexpr uint8_t kStreamInfoType = 0;
constexpr uint8_t kVorbisCommentType = 4;
constexpr uint8_t kLastBlock = 0x80;
constexpr size_t kStreamInfoSize = 34;

class flacBytes : public ByteAppender<flacBytes> {};

}  // namespace

Bytes FlacStreamInfoBlock(const FlacStreamInfo& info) {
  flacBytes w;
  w.U16(info.min_block_size).U16(info.max_block_size).U24(0).U24(0);  // frame sizes unknown
  // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of samples.
  const uint64_t packed = uint64_t{info.sample_rate & 0xFFFFF} << 44 | uint64_t{(info.channels - 1) & 7} << 41 |
                          uint64_t{(info.bits_per_sample - 1) & 0x1F} << 36 | (info.total_samples & 0xFFFFFFFFFull);
  // The packed fields fill 20 + 3 + 5 + 36 = 64 bits; with the sizes before and the MD5 after,
  // that makes 10 + 8 + 16 = 34 bytes.
  w.U64(packed).Append(info.md5);
  return w.bytes();
}

Bytes FlacStreamHeader(const FlacStreamInfo& info, std::string_view vendor) {
  flacBytes w;
  w.Text("fLaC").U8(vendor.empty() ? (kStreamInfoType | kLastBlock) : kStreamInfoType).U24(kStreamInfoSize);
  w.Append(FlacStreamInfoBlock(info));
  if (!vendor.empty()) {
    // The 8 covers two 32-bit little-endian numbers, the vendor's length and a comment count of
    // zero: a 4-byte vendor gives 12.
    w.U8(kVorbisCommentType | kLastBlock).U24(8 + vendor.size()).U32LE(vendor.size()).Text(vendor).U32LE(0);
  }
  return w.bytes();
}

}  // namespace pomex::testing
