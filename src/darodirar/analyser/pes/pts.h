// The 90 kHz time stamps of MPEG-2 systems and the PES header view that transport and program
// streams share: one decoder of the 5-byte PTS/DTS field and one reading of the PES header
// (MPEG-2 form and the MPEG-1 system-stream form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pomex::darodirar::analyser {

// PTS and DTS count a 90 kHz clock in 33 bits.
inline constexpr uint64_t kPTSClockHz = 90000;
inline constexpr uint64_t kPTSWrap = uint64_t{1} << 33;

// The 33 bits of a 5-byte PTS or DTS field whatever its prefix and marker bits say, for readers
// that take a damaged field as it stands.
constexpr uint64_t ptsFieldBits(std::span<const uint8_t, 5> b) {
  return (static_cast<uint64_t>(b[0] & 0x0Eu) << 29) | (uint64_t{b[1]} << 22) |
         (static_cast<uint64_t>(b[2] >> 1) << 15) | (uint64_t{b[3]} << 7) | (uint64_t{b[4]} >> 1);
}

struct ptsValue {
  uint64_t value = 0;
  bool ok = false;
};
// The 5-byte PTS or DTS field: prefix '0010' or '0011' (either is taken, whatever the flags
// said) and the three marker bits set; (0, false) otherwise.
ptsValue parsePTS(std::span<const uint8_t> field);

// The 00 00 01 prefix of a PES start code at the start of data.
constexpr bool hasPESStartCode(std::span<const uint8_t> data) {
  return data.size() >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
}

// The first nine bytes of an MPEG-2 PES header as the fields stand, for the scans that follow a
// header byte by byte; the bytes are not checked.
struct pesMPEG2Fixed {
  uint8_t streamID = 0;
  uint16_t packetLength = 0;  // PES_packet_length
  uint8_t ptsDTSFlags = 0;    // PTS_DTS_flags, in the low two bits
  uint8_t headerDataLength = 0;
};
inline constexpr size_t kPESMPEG2FixedBytes = 9;
// data holds at least kPESMPEG2FixedBytes bytes from the start code.
constexpr pesMPEG2Fixed readPESMPEG2Fixed(std::span<const uint8_t> data) {
  return {data[3], static_cast<uint16_t>(data[4] << 8 | data[5]), static_cast<uint8_t>(data[7] >> 6), data[8]};
}

// The PES packet header from its 00 00 01 start code.
struct pesHeaderView {
  uint8_t streamID = 0;
  // PES_packet_length: 0 means unbounded (video in a transport stream).
  uint16_t packetLength = 0;
  bool mpeg2 = false;
  // MPEG-2: the second flag byte (PTS_DTS_flags in its top two bits); MPEG-1: 0x80 with a
  // PTS, 0x00 without.
  uint8_t flags = 0;
  // Offset of the payload from the start code.
  size_t payloadOffset = 0;
  std::optional<uint64_t> pts;
  std::optional<uint64_t> dts;
};

// Stream ids whose packets carry no PES header extension: the payload follows the length
// (program stream map, padding, private stream 2, ECM, EMM, DSM-CC, H.222.1 type E, directory).
constexpr bool pesHasNoHeaderExtension(uint8_t id) {
  return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 || id == 0xF8 || id == 0xFF;
}

// The MPEG-1 form allows at most this many 0xFF stuffing bytes.
inline constexpr int kMPEG1MaxStuffing = 16;

// Which forms of the header a stream carries.
enum class pesHeaderForm : uint8_t {
  // Program streams: the MPEG-2 form where its '10' marker is, the MPEG-1 form elsewhere, and
  // no extension for the stream ids that carry none.
  any,
  // Transport streams carry only the MPEG-2 form: every header is read so, whatever its marker
  // bits and stream id say, and a bounded packet shorter than its header has no payload
  // rather than no header.
  mpeg2Only,
};

// Reads the header at the start of data. The PTS is read as parsePTS reads it; the DTS field
// must carry its own prefix '0001'. nullopt when the start code is missing, the header is
// not wholly in data, the MPEG-1 fields are malformed, or (form any) a bounded packet is
// shorter than its header. A time stamp field that fails parsePTS is left absent.
std::optional<pesHeaderView> parsePESHeader(std::span<const uint8_t> data, pesHeaderForm form = pesHeaderForm::any);

// The payload bytes a bounded packet declares after its header (none when it is shorter than
// the header); nullopt for an unbounded packet.
std::optional<size_t> pesDeclaredPayloadBytes(const pesHeaderView& header);

// How many bytes from the start code parsePESHeader needs, as far as data shows: a reader of a
// growing buffer reads to that count and asks again until the count is within what it has. A
// malformed header is settled by the bytes already seen.
size_t pesHeaderBytesNeeded(std::span<const uint8_t> data);

// The MPEG-2 PTS field sits at a fixed place: bytes 9 to 13 from the start code.
inline constexpr size_t kPESFlaggedPTSEnd = 14;
// The PTS of an MPEG-2 header whose PTS flag is set, read at its place whatever the header
// length byte says (as parsePTS reads it); (0, false) when the flag is clear or data is shorter.
ptsValue pesFlaggedPTS(std::span<const uint8_t> data);

}  // namespace pomex::darodirar::analyser
