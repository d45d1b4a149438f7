/*
 * Weighs the headers of an MPEG video stream by fixed byte counts and measures the length of its
 * first pictures. The two consume functions are independent: each has its own carry and its own
 * totals in mpeg2HeaderByteState, and both find start codes through headerScanBuffer. Payloads
 * must come in stream order, or split start codes and picture lengths come out wrong.
 */
#include "darodirar/analyser/codec/mpeg_video_header_bytes.h"

#include <algorithm>

#include "darodirar/analyser/codec/mpeg_video_parser.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr size_t kHeaderCarryBytes = 3;
constexpr uint64_t kWeightPictureOrSlice = 6;
constexpr uint64_t kWeightSequence = 12;
constexpr uint64_t kWeightExtension = 4;
constexpr uint64_t kWeightGOP = 8;
constexpr int kMeasuredPictures = 2;

// Joins carry and payload, and afterwards keeps the last 3 joined bytes as the carry.
struct headerScanBuffer {
  std::vector<uint8_t>& carry;
  size_t carried;
  // carried is taken before the body appends the payload, so it counts only the old bytes.
  headerScanBuffer(std::vector<uint8_t>& c, std::span<const uint8_t> payload) : carry(c), carried(c.size()) {
    carry.insert(carry.end(), payload.begin(), payload.end());
  }
  // Trimming at scope end keeps the view from bytes() usable throughout the caller's loop.
  ~headerScanBuffer() {
    const size_t keep = std::min(carry.size(), kHeaderCarryBytes);
    carry.erase(carry.begin(), carry.end() - static_cast<std::ptrdiff_t>(keep));
  }
  headerScanBuffer(const headerScanBuffer&) = delete;
  headerScanBuffer& operator=(const headerScanBuffer&) = delete;
  std::span<const uint8_t> bytes() const { return carry; }
};

}  // namespace

void consumeMPEG2HeaderBytes(mpeg2HeaderByteState* s, std::span<const uint8_t> payload, bool hasPTS) {
  if (s == nullptr || payload.empty()) return;
  headerScanBuffer joined(s->videoHeaderCarry, payload);
  const auto buf = joined.bytes();
  for (size_t at = nextMPEG2StartCode(buf, 0); at < buf.size(); at = nextMPEG2StartCode(buf, at + 1)) {
    const uint8_t code = buf[at + 3];
    if (code <= 0xAF) {
      s->videoHeaderBytes += kWeightPictureOrSlice;
    } else if (code == 0xB3 || code == 0xB5) {
      const uint64_t w = code == 0xB3 ? kWeightSequence : kWeightExtension;
      s->videoHeaderBytes += w;
      // This second total grows only for payloads that come with a PTS.
      if (hasPTS) s->videoSeqExtBytes += w;
    } else if (code == 0xB8) {
      s->videoHeaderBytes += kWeightGOP;
      s->videoGOPBytes += kWeightGOP;
    }
  }
}

void consumeMPEG2FrameBytes(mpeg2HeaderByteState* s, std::span<const uint8_t> payload) {
  if (s == nullptr || s->videoFrameBytesCount >= kMeasuredPictures) return;
  {
    headerScanBuffer joined(s->videoFrameCarry, payload);
    const auto buf = joined.bytes();
    // Stream position of buf[0]: with 2048 bytes consumed and 3 carried it is 2045.
    const int64_t base = s->videoFramePos - static_cast<int64_t>(joined.carried);
    for (size_t at = nextMPEG2StartCode(buf, 0); at < buf.size() && s->videoFrameBytesCount < kMeasuredPictures;
         at = nextMPEG2StartCode(buf, at + 1)) {
      if (buf[at + 3] != 0x00) continue;
      const int64_t offset = base + static_cast<int64_t>(at);
      // A length runs from one picture start code to the next, so two lengths take three start
      // codes.
      if (s->videoFrameStartSet) {
        const int64_t length = offset - s->videoFrameStart;
        if (length > 0) {
          s->videoFrameBytes += static_cast<uint64_t>(length);
          ++s->videoFrameBytesCount;
        }
      }
      s->videoFrameStart = offset;
      s->videoFrameStartSet = true;
    }
  }
  // Only new bytes advance the position; the carried ones were counted before.
  s->videoFramePos += static_cast<int64_t>(payload.size());
}

}  // namespace pomex::darodirar::analyser
