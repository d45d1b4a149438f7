/*
 * Turns the leading bytes of a PES packet into a header view with optional 33-bit time stamps.
 * parsePESHeader checks the start code, then settles on a header without extension, the MPEG-2
 * form or the MPEG-1 form. pesHeaderBytesNeeded walks the same layouts without decoding the
 * stamps, so a layout change has to be made in both. No state is kept between calls, and results
 * carry offsets and values rather than pointers into the input.
 */
#include "darodirar/analyser/pes/pts.h"

#include <algorithm>

namespace pomex::darodirar::analyser {

namespace {

constexpr size_t kPESFixedHeader = 6;  // start code, stream id, length
constexpr size_t kMPEG2HeaderBytes = 9;
constexpr size_t kTimeStampBytes = 5;

// The 33 bits of a 5-byte time stamp field whose three marker bits are set.
[[gnu::always_inline]] inline std::optional<uint64_t> timeStampBits(std::span<const uint8_t> b) {
  if (b.size() < kTimeStampBytes || (b[0] & 1) == 0 || (b[2] & 1) == 0 || (b[4] & 1) == 0) return std::nullopt;
  return ptsFieldBits(b.first<kTimeStampBytes>());
}

// A damaged stamp becomes an absent value here, so the rest of the header still stands.
std::optional<uint64_t> timeStampAt(std::span<const uint8_t> data, size_t at) {
  if (data.size() < at + kTimeStampBytes) return std::nullopt;
  const ptsValue v = parsePTS(data.subspan(at, kTimeStampBytes));
  if (!v.ok) return std::nullopt;
  return v.value;
}

// A DTS field carries the prefix '0001'.
std::optional<uint64_t> decodeTimeStampAt(std::span<const uint8_t> data, size_t at) {
  if (data.size() < at + kTimeStampBytes || (data[at] >> 4) != 0x1) return std::nullopt;
  return timeStampBits(data.subspan(at, kTimeStampBytes));
}

std::optional<pesHeaderView> parseMPEG1Header(std::span<const uint8_t> data, pesHeaderView h) {
  // A nonzero length bounds the marker search as well as the data does: length 2 stops it at byte
  // 8.
  const size_t end = h.packetLength > 0 ? std::min(data.size(), kPESFixedHeader + h.packetLength) : data.size();
  size_t i = kPESFixedHeader;
  int stuffing = 0;
  while (i < end && data[i] == 0xFF) {
    // The count rises before the test, so the sixteenth stuffing byte passes and the seventeenth
    // rejects the header.
    if (++stuffing > kMPEG1MaxStuffing) return std::nullopt;
    ++i;
  }
  if (i >= end) return std::nullopt;
  // '01': the two bytes of STD_buffer_scale and STD_buffer_size.
  if ((data[i] & 0xC0) == 0x40) i += 2;
  // The two-byte skip may have passed the end, so test again before reading the marker.
  if (i >= end) return std::nullopt;
  const uint8_t mark = data[i] & 0xF0;
  if (mark == 0x20) {
    h.pts = timeStampAt(data, i);
    // The offset moves past the field even when its stamp was rejected, so damage never shifts the
    // payload.
    h.payloadOffset = i + kTimeStampBytes;
  } else if (mark == 0x30) {
    h.pts = timeStampAt(data, i);
    h.dts = decodeTimeStampAt(data, i + kTimeStampBytes);
    h.payloadOffset = i + 2 * kTimeStampBytes;
  } else if (data[i] == 0x0F) {
    h.payloadOffset = i + 1;
  } else {
    return std::nullopt;
  }
  if (h.payloadOffset > data.size()) return std::nullopt;
  // Follows the decoded PTS, not the marker: a rejected stamp gives 0x00, and a DTS adds no bit.
  h.flags = h.pts ? 0x80 : 0x00;
  return h;
}

}  // namespace

ptsValue parsePTS(std::span<const uint8_t> b) {
  if (b.size() < kTimeStampBytes) return {};
  const uint8_t prefix = b[0] >> 4;
  if (prefix != 0x2 && prefix != 0x3) return {};
  const std::optional<uint64_t> v = timeStampBits(b);
  if (!v) return {};
  return {*v, true};
}

std::optional<pesHeaderView> parsePESHeader(std::span<const uint8_t> data, pesHeaderForm form) {
  if (data.size() < kPESFixedHeader || data[0] != 0 || data[1] != 0 || data[2] != 1) return std::nullopt;
  pesHeaderView h;
  h.streamID = data[3];
  h.packetLength = static_cast<uint16_t>((data[4] << 8) | data[5]);
  const bool mpeg2Only = form == pesHeaderForm::mpeg2Only;
  if (!mpeg2Only && pesHasNoHeaderExtension(h.streamID)) {
    h.payloadOffset = kPESFixedHeader;
    return h;
  }
  if (mpeg2Only || (data.size() > kPESFixedHeader && (data[kPESFixedHeader] & 0xC0) == 0x80)) {
    if (data.size() < kMPEG2HeaderBytes) return std::nullopt;
    h.mpeg2 = true;
    h.flags = data[7];
    h.payloadOffset = kMPEG2HeaderBytes + data[8];
    if (h.payloadOffset > data.size()) return std::nullopt;
    // The length counts from byte 6. With the payload at 14 the header takes 8 of those bytes, so
    // a length of 4 is refused here, while mpeg2Only keeps the header.
    if (!mpeg2Only && h.packetLength > 0 && h.packetLength < h.payloadOffset - kPESFixedHeader) return std::nullopt;
    const uint8_t ptsDts = h.flags >> 6;
    // Cutting the span at the payload keeps payload bytes from being read as a stamp when the
    // header length is too small.
    if (ptsDts & 0x2) h.pts = timeStampAt(data.first(h.payloadOffset), kMPEG2HeaderBytes);
    if (ptsDts == 0x3) h.dts = decodeTimeStampAt(data.first(h.payloadOffset), kMPEG2HeaderBytes + kTimeStampBytes);
    return h;
  }
  auto mpeg1 = parseMPEG1Header(data, h);
  if (mpeg1 && mpeg1->packetLength > 0 && mpeg1->packetLength < mpeg1->payloadOffset - kPESFixedHeader) {
    return std::nullopt;
  }
  return mpeg1;
}

std::optional<size_t> pesDeclaredPayloadBytes(const pesHeaderView& h) {
  if (h.packetLength == 0) return std::nullopt;
  const size_t end = kPESFixedHeader + h.packetLength;
  // Compared before subtracting because the sizes are unsigned. Length 12 ends at 18, leaving 4
  // bytes after offset 14.
  return end > h.payloadOffset ? end - h.payloadOffset : 0;
}

size_t pesHeaderBytesNeeded(std::span<const uint8_t> d) {
  if (d.size() < kPESFixedHeader) return kPESFixedHeader;
  if (pesHasNoHeaderExtension(d[3])) return kPESFixedHeader;
  if (d.size() <= kPESFixedHeader) return kPESFixedHeader + 1;
  if ((d[kPESFixedHeader] & 0xC0) == 0x80)
    return d.size() < kMPEG2HeaderBytes ? kMPEG2HeaderBytes : kMPEG2HeaderBytes + d[8];
  // MPEG-1: the stuffing, the STD buffer bytes and the marker byte are seen one at a time; a
  // malformed header is settled by the bytes already seen.
  const uint16_t length = static_cast<uint16_t>((d[4] << 8) | d[5]);
  const size_t limit = length > 0 ? kPESFixedHeader + length : SIZE_MAX;
  size_t j = kPESFixedHeader;
  for (int stuffing = 0;; ++stuffing, ++j) {
    // Here j is at most the bytes held, so the reader stops asking.
    if (j >= limit || stuffing > kMPEG1MaxStuffing) return j;
    if (j >= d.size()) return j + 1;
    if (d[j] != 0xFF) break;
  }
  if ((d[j] & 0xC0) == 0x40) j += 2;
  // The skip can land beyond the data; one byte past j brings in the marker.
  if (j >= d.size()) return j + 1;
  const uint8_t mark = d[j] & 0xF0;
  if (mark == 0x20) return j + kTimeStampBytes;
  if (mark == 0x30) return j + 2 * kTimeStampBytes;
  return j + 1;
}

ptsValue pesFlaggedPTS(std::span<const uint8_t> d) {
  if (d.size() < kPESFlaggedPTSEnd || (d[7] & 0x80) == 0) return {};
  return parsePTS(d.subspan(kMPEG2HeaderBytes, kTimeStampBytes));
}

}  // namespace pomex::darodirar::analyser
