/*
 * Builds MPEG transport stream bytes for tests, from table sections and PES packets up to whole
 * packet sequences. Section and Pes cut their input into pieces and hand each to Packet, the one
 * place that writes to out_, advances next_cc_ and counts packets_. Continuity counters and M2TS
 * arrival times come from that shared state, so packets must be added in stream order. Input that
 * does not fit raises a non-fatal gtest failure, and the calling test keeps running.
 */
#include "testing/mpegts_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pomex::testing {
namespace {

constexpr uint32_t kCrc32Mpeg2Polynomial = 0x04C11DB7;
constexpr size_t kPsiHeaderAfterLength = 5;  // id extension, version, section numbers
constexpr size_t kCrcSize = 4;
constexpr size_t kPcrFieldSize = 6;
constexpr uint16_t kMaxSectionLength = 1021;
constexpr uint32_t kArrivalTimeMask = 0x3FFFFFFF;
constexpr uint64_t kPtsMask = (uint64_t{1} << 33) - 1;

class SectionBytes : public ByteAppender<SectionBytes> {
 public:
  // Completes the section in buf_ itself, so call it once per object: a second call would append
  // another CRC. The length counts everything after byte 2 plus the CRC still to come. A PAT with
  // one program holds 12 bytes here and gets 12 - 3 + 4 = 13.
  Bytes Finish() {
    const size_t section_length = buf_.size() - 3 + kCrcSize;
    if (section_length > kMaxSectionLength) ADD_FAILURE() << "section of " << section_length << " bytes";
    buf_[1] = static_cast<uint8_t>((buf_[1] & 0xF0) | ((section_length >> 8) & 0x0F));
    buf_[2] = static_cast<uint8_t>(section_length);
    // The CRC covers the length bytes, so it can only be computed after they are filled in.
    U32(Crc32Mpeg2(buf_));
    return buf_;
  }
};

// Table id, syntax indicator, a length filled in by Finish, and the long-form header.
void BeginLongSection(SectionBytes& s, uint8_t table_id, uint16_t id_extension, uint8_t version) {
  // Finish keeps the top four bits of 0xB0 and replaces the zero length below them. The 5-bit
  // version sits between set reserved bits and the current flag: version 3 gives 0xC7, and version
  // 32 wraps to 0.
  s.U8(table_id).U16(0xB000).U16(id_extension).U8(0xC1 | ((version & 0x1F) << 1)).U8(0).U8(0);
}

// Stream ids whose PES packets carry no optional header.
bool PesWithoutHeader(uint8_t stream_id) {
  switch (stream_id) {
    case 0xBC:  // program_stream_map
    case 0xBE:  // padding_stream
    case 0xBF:  // private_stream_2
    case 0xF0:  // ECM
    case 0xF1:  // EMM
    case 0xF2:  // DSMCC
    case 0xF8:  // H.222.1 type E
    case 0xFF:  // program_stream_directory
      return true;
    default:
      return false;
  }
}

}  // namespace

// The 33 bits are split 3, 15 and 15, each part closed by a marker bit of 1; higher bits of ts are
// dropped. With prefix 2, ts 90000 becomes 21 00 05 BF 21.
void AppendPesTimestamp(Bytes& out, uint8_t prefix, uint64_t ts) {
  ts &= kPtsMask;
  out.push_back(static_cast<uint8_t>((prefix << 4) | ((ts >> 29) & 0x0E) | 1));
  out.push_back(static_cast<uint8_t>(ts >> 22));
  out.push_back(static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1));
  out.push_back(static_cast<uint8_t>(ts >> 7));
  out.push_back(static_cast<uint8_t>(((ts << 1) & 0xFE) | 1));
}

uint32_t Crc32Mpeg2(std::span<const uint8_t> data) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : data) {
    // Each byte enters at the top of the register, because this CRC runs most significant bit
    // first.
    crc ^= uint32_t{b} << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000) ? (crc << 1) ^ kCrc32Mpeg2Polynomial : crc << 1;
  }
  return crc;
}

Bytes PatSection(uint16_t transport_stream_id, const std::vector<TsProgramEntry>& programs, uint8_t version) {
  SectionBytes s;
  BeginLongSection(s, 0x00, transport_stream_id, version);
  // PIDs have 13 bits, under three reserved bits set to 1: PID 0x100 is written as 0xE100. At 4
  // bytes an entry, 253 programs reach the section length limit of 1021.
  for (const TsProgramEntry& p : programs) s.U16(p.program_number).U16(0xE000 | (p.pid & 0x1FFF));
  return s.Finish();
}

Bytes PmtSection(uint16_t program_number, uint16_t pcr_pid, const std::vector<TsStreamEntry>& streams,
                 std::span<const uint8_t> program_descriptors, uint8_t version) {
  SectionBytes s;
  BeginLongSection(s, 0x02, program_number, version);
  // Descriptor lengths are 12-bit fields below four set bits, and a length of 0 is still written
  // when there are no descriptors.
  s.U16(0xE000 | (pcr_pid & 0x1FFF)).U16(0xF000 | (program_descriptors.size() & 0x0FFF)).Append(program_descriptors);
  for (const TsStreamEntry& e : streams) {
    s.U8(e.stream_type).U16(0xE000 | (e.pid & 0x1FFF)).U16(0xF000 | (e.descriptors.size() & 0x0FFF));
    s.Append(e.descriptors);
  }
  return s.Finish();
}

Bytes PesBytes(const PesPacket& pes) {
  if (pes.dts && !pes.pts) ADD_FAILURE() << "a PES packet with a DTS needs a PTS";
  Bytes header;
  // For the ids without an optional header, pts, dts and data_alignment have no effect on the
  // bytes.
  if (!PesWithoutHeader(pes.stream_id)) {
    const bool both = pes.pts && pes.dts;
    header.push_back(static_cast<uint8_t>(0x80 | (pes.data_alignment ? 0x04 : 0)));
    header.push_back(static_cast<uint8_t>(both ? 0xC0 : (pes.pts ? 0x80 : 0)));
    // This byte counts only the timestamps that follow it, 5 bytes each. The prefixes below must
    // agree with the flags: 2 for a lone PTS, 3 and then 1 for PTS with DTS.
    header.push_back(static_cast<uint8_t>(both ? 10 : (pes.pts ? 5 : 0)));
    if (pes.pts) AppendPesTimestamp(header, both ? 0x3 : 0x2, *pes.pts);
    if (both) AppendPesTimestamp(header, 0x1, *pes.dts);
  }
  const size_t length = header.size() + pes.payload.size();
  Bytes out = {0x00, 0x00, 0x01, pes.stream_id};
  // The length covers the optional header too, so without timestamps a payload above 65532 bytes
  // is already coded as 0.
  const size_t coded = pes.unbounded_length || length > 0xFFFF ? 0 : length;
  out.push_back(static_cast<uint8_t>(coded >> 8));
  out.push_back(static_cast<uint8_t>(coded));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), pes.payload.begin(), pes.payload.end());
  return out;
}

TsWriter& TsWriter::Packet(const TsPacket& packet) {
  const bool has_payload = !packet.payload.empty();
  size_t af_content = 0;  // bytes after adaptation_field_length
  if (packet.adaptation) {
    af_content = 1 + (packet.adaptation->pcr ? kPcrFieldSize : 0) + packet.adaptation->stuffing;
  }
  const bool has_af = packet.adaptation || packet.payload.size() < kTsPayloadSize;
  // The field grows to fill whatever the payload leaves of 184 bytes. A 100-byte payload without
  // adaptation gets 84 bytes: the length byte, the flags and 82 of stuffing.
  const size_t af_total = has_af ? std::max(1 + af_content, kTsPayloadSize - packet.payload.size()) : 0;
  // A rejected packet returns before any state changes, so counters, packet count and output stay
  // as they were.
  if (af_total + packet.payload.size() > kTsPayloadSize) {
    ADD_FAILURE() << "packet on PID " << packet.pid << ": " << af_total << " adaptation and "
                  << packet.payload.size() << " payload bytes exceed 184";
    return *this;
  }

  uint8_t& next = next_cc_[packet.pid];
  // A PID not seen before starts at 0, so a first packet without payload carries 15. An explicit
  // counter on a payload packet also moves the sequence: after 9 the PID goes on with 10.
  uint8_t cc = packet.continuity_counter.value_or(has_payload ? next : static_cast<uint8_t>(next - 1)) & 0x0F;
  if (has_payload) next = static_cast<uint8_t>((cc + 1) & 0x0F);

  if (options_.m2ts) {
    // packets_ is not yet incremented, so the first packet carries arrival_time itself. Overflow
    // of the 32-bit product is harmless, since only the low 30 bits are kept.
    const uint32_t step = static_cast<uint32_t>(packets_) * options_.arrival_step;
    const uint32_t ats = (options_.arrival_time + step) & kArrivalTimeMask;
    const uint32_t prefix = (uint32_t{options_.copy_permission} << 30) | ats;
    for (int i = 3; i >= 0; --i) out_.push_back(static_cast<uint8_t>(prefix >> (8 * i)));
  }
  const uint8_t afc = static_cast<uint8_t>((has_af ? 0x2 : 0) | (has_payload ? 0x1 : 0));
  out_.push_back(kTsSyncByte);
  out_.push_back(static_cast<uint8_t>((packet.payload_unit_start ? 0x40 : 0) | ((packet.pid >> 8) & 0x1F)));
  out_.push_back(static_cast<uint8_t>(packet.pid));
  out_.push_back(static_cast<uint8_t>((afc << 4) | cc));
  if (has_af) {
    const size_t af_length = af_total - 1;
    out_.push_back(static_cast<uint8_t>(af_length));
    // A 183-byte payload leaves room for the length byte alone. It is then 0 and no flags byte may
    // follow.
    if (af_length > 0) {
      const TsAdaptationField af = packet.adaptation.value_or(TsAdaptationField{});
      out_.push_back(static_cast<uint8_t>((af.discontinuity ? 0x80 : 0) | (af.random_access ? 0x40 : 0) |
                                          (af.pcr ? 0x10 : 0)));
      size_t written = 1;
      if (af.pcr) {
        const uint64_t base = (*af.pcr / kPcrTicksPerPtsTick) & kPtsMask;
        const uint64_t ext = *af.pcr % kPcrTicksPerPtsTick;
        // 48 bits: the 33-bit base, six reserved ones and the 9-bit extension. A PCR of 301 gives
        // base 1 and extension 1, ending in FE 01.
        const uint64_t field = (base << 15) | (uint64_t{0x3F} << 9) | ext;
        for (int i = 5; i >= 0; --i) out_.push_back(static_cast<uint8_t>(field >> (8 * i)));
        written += kPcrFieldSize;
      }
      out_.insert(out_.end(), af_length - written, 0xFF);
    }
  }
  out_.insert(out_.end(), packet.payload.begin(), packet.payload.end());
  ++packets_;
  return *this;
}

TsWriter& TsWriter::Section(uint16_t pid, std::span<const uint8_t> section) {
  Bytes data = {0x00};  // pointer_field
  data.insert(data.end(), section.begin(), section.end());
  // Rounding up to whole payloads means Packet adds no adaptation field. With the pointer byte, a
  // 183-byte section fills one packet and a 184-byte one takes two.
  data.resize((data.size() + kTsPayloadSize - 1) / kTsPayloadSize * kTsPayloadSize, 0xFF);
  for (size_t off = 0; off < data.size(); off += kTsPayloadSize) {
    TsPacket p;
    p.pid = pid;
    p.payload_unit_start = off == 0;
    const auto from = data.begin() + static_cast<ptrdiff_t>(off);
    p.payload.assign(from, from + static_cast<ptrdiff_t>(kTsPayloadSize));
    Packet(p);
  }
  return *this;
}

TsWriter& TsWriter::Pes(uint16_t pid, const PesPacket& pes, std::optional<uint64_t> pcr, bool random_access) {
  const Bytes data = PesBytes(pes);
  size_t off = 0;
  bool first = true;
  while (first || off < data.size()) {
    TsPacket p;
    p.pid = pid;
    p.payload_unit_start = first;
    size_t room = kTsPayloadSize;
    if (first && (pcr || random_access)) {
      TsAdaptationField af;
      af.pcr = pcr;
      af.random_access = random_access;
      p.adaptation = af;
      // Reserves the adaptation field's length and flags bytes, and the PCR if present, leaving
      // 176 payload bytes with a PCR and 182 without. If this were larger than what Packet allows,
      // the packet would be rejected.
      room -= 2 + (pcr ? kPcrFieldSize : 0);
    }
    const size_t n = std::min(room, data.size() - off);
    p.payload.assign(data.begin() + static_cast<ptrdiff_t>(off), data.begin() + static_cast<ptrdiff_t>(off + n));
    Packet(p);
    off += n;
    first = false;
  }
  return *this;
}

TsWriter& TsWriter::SetContinuityCounter(uint16_t pid, uint8_t next) {
  next_cc_[pid] = next & 0x0F;
  return *this;
}

}  // namespace pomex::testing
