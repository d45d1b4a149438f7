// MPEG transport stream fixtures: 188-byte packets (or 192-byte M2TS packets behind a 4-byte
// arrival time stamp) with per-PID continuity counters, adaptation fields with PCR and
// stuffing, PES packets split over packets, and PAT and PMT sections with their CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "testing/byte_writer.h"

namespace pomex::testing {

inline constexpr size_t kTsPacketSize = 188;
inline constexpr size_t kM2tsPacketSize = 192;
inline constexpr size_t kTsPayloadSize = 184;  // after the 4-byte header
inline constexpr uint8_t kTsSyncByte = 0x47;
inline constexpr uint16_t kPatPid = 0x0000;
inline constexpr uint16_t kNullPid = 0x1FFF;
// PCR counts a 27 MHz clock; PTS and DTS a 90 kHz one.
inline constexpr uint64_t kPcrTicksPerPtsTick = 300;

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final xor.
uint32_t Crc32Mpeg2(std::span<const uint8_t> data);

struct TsProgramEntry {
  uint16_t program_number = 0;  // 0 names the network PID
  uint16_t pid = 0;
};

struct TsStreamEntry {
  uint8_t stream_type = 0;
  uint16_t pid = 0;
  Bytes descriptors{};
};

// Complete sections (table id to CRC), current, numbered 0 of 0.
Bytes PatSection(uint16_t transport_stream_id, const std::vector<TsProgramEntry>& programs, uint8_t version = 0);
Bytes PmtSection(uint16_t program_number, uint16_t pcr_pid, const std::vector<TsStreamEntry>& streams,
                 std::span<const uint8_t> program_descriptors = {}, uint8_t version = 0);

struct PesPacket {
  uint8_t stream_id = 0xE0;
  std::optional<uint64_t> pts{};  // 90 kHz, 33 bits
  std::optional<uint64_t> dts{};  // only with a pts
  bool data_alignment = false;
  bool unbounded_length = false;  // PES_packet_length 0, as video may have
  Bytes payload{};
};

// A PES timestamp (PTS or DTS): a 4-bit prefix and 33 bits with marker bits between the parts.
void AppendPesTimestamp(Bytes& out, uint8_t prefix, uint64_t ts);

// A PES packet: start code, stream id, length, and (for every stream id that has one) the
// optional header with PTS and DTS. A length above 65535 is written as 0.
Bytes PesBytes(const PesPacket& pes);

struct TsAdaptationField {
  std::optional<uint64_t> pcr{};  // 27 MHz: base pcr / 300 (33 bits), extension pcr % 300
  bool discontinuity = false;
  bool random_access = false;
  size_t stuffing = 0;  // 0xFF bytes beyond those a short payload needs anyway
};

struct TsPacket {
  uint16_t pid = 0;
  bool payload_unit_start = false;
  std::optional<TsAdaptationField> adaptation{};
  // At most what the adaptation field leaves of 184 bytes; a shorter payload is padded with
  // adaptation-field stuffing.
  Bytes payload{};
  std::optional<uint8_t> continuity_counter{};  // default: the PID's next one
};

struct TsWriterOptions {
  bool m2ts = false;             // 192-byte packets behind a 4-byte prefix
  uint32_t arrival_time = 0;     // M2TS: the first packet's 30-bit arrival time stamp (27 MHz)
  uint32_t arrival_step = 0;     // M2TS: added for each later packet
  uint8_t copy_permission = 0;   // M2TS: the prefix's top 2 bits
};

class TsWriter {
 public:
  explicit TsWriter(TsWriterOptions options = {}) : options_(options) {}

  // One packet. Its continuity counter, unless given, is the PID's next; packets without
  // payload repeat the last one, as the standard has it.
  TsWriter& Packet(const TsPacket& packet);
  // A PSI section after a pointer field of 0, split over packets; the last is filled with 0xFF.
  TsWriter& Section(uint16_t pid, std::span<const uint8_t> section);
  // A PES packet from a payload_unit_start packet on; pcr and random_access go in the first
  // packet's adaptation field, and the last packet is padded with adaptation-field stuffing.
  TsWriter& Pes(uint16_t pid, const PesPacket& pes, std::optional<uint64_t> pcr = std::nullopt,
                bool random_access = false);
  // The counter the PID's next payload packet takes (for discontinuity cases).
  TsWriter& SetContinuityCounter(uint16_t pid, uint8_t next);

  const Bytes& bytes() const { return out_; }
  size_t PacketCount() const { return packets_; }
  size_t PacketSize() const { return options_.m2ts ? kM2tsPacketSize : kTsPacketSize; }

 private:
  TsWriterOptions options_;
  Bytes out_;
  size_t packets_ = 0;
  std::map<uint16_t, uint8_t> next_cc_;
};

}  // namespace pomex::testing
