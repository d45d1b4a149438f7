// MPEG program stream fixtures as DVD VOB files hold them: pack headers (MPEG-2 and MPEG-1),
// system headers, PES packets (MPEG-2 and MPEG-1 forms), the private stream 1 headers of DVD
// audio and sub-pictures, padding, program end codes, and navigation packs whose PCI carries a
// menu's buttons and whose DSI names the cell. Each pack can be made a whole 2,048-byte sector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "testing/byte_writer.h"
#include "testing/mpegts_writer.h"

namespace pomex::testing {

inline constexpr size_t kPsSectorSize = 2048;
inline constexpr uint8_t kPsProgramEnd = 0xB9;
inline constexpr uint8_t kPsPackStart = 0xBA;
inline constexpr uint8_t kPsSystemHeaderStart = 0xBB;
inline constexpr uint8_t kPsPrivateStream1 = 0xBD;
inline constexpr uint8_t kPsPaddingStream = 0xBE;
inline constexpr uint8_t kPsPrivateStream2 = 0xBF;
inline constexpr uint8_t kPsVideoStream = 0xE0;
inline constexpr uint8_t kPsMpegAudioStream = 0xC0;
// Sizes a NAV pack is made of: 14 + 24 + (6 + 1 + 979) + (6 + 1 + 1017) = 2048.
inline constexpr size_t kPsPackHeaderSize = 14;
inline constexpr size_t kPsMpeg1PackHeaderSize = 12;
inline constexpr size_t kNavPciSize = 979;
inline constexpr size_t kNavDsiSize = 1017;
inline constexpr size_t kNavButtonRecords = 36;
inline constexpr size_t kNavButtonRecordSize = 18;
inline constexpr size_t kNavPciButtonsOffset = 0x8E;
// The mux rate of a DVD, in units of 50 bytes per second (10.08 Mb/s).
inline constexpr uint32_t kDvdMuxRate = 25200;

struct PsPackHeader {
  uint64_t scr = 0;  // 27 MHz: base scr / 300 (33 bits), extension scr % 300 (MPEG-1: base only)
  uint32_t mux_rate = kDvdMuxRate;
  uint8_t stuffing = 0;  // MPEG-2: 0 to 7 bytes 0xFF after the header
  bool mpeg1 = false;    // the 12-byte MPEG-1 form
};
Bytes PsPackHeaderBytes(const PsPackHeader& pack);

struct PsSystemHeaderStream {
  uint8_t stream_id = 0;
  bool buffer_scale = false;  // units of 1024 bytes (video) instead of 128
  uint16_t buffer_size = 0;   // 13 bits
};

struct PsSystemHeader {
  uint32_t rate_bound = kDvdMuxRate;
  uint8_t audio_bound = 1;  // 6 bits
  bool fixed = false;
  bool constrained = false;
  bool audio_lock = true;
  bool video_lock = true;
  uint8_t video_bound = 1;  // 5 bits
  std::vector<PsSystemHeaderStream> streams;
};
Bytes PsSystemHeaderBytes(const PsSystemHeader& header);
// The system header a DVD NAV pack carries: 24 bytes, four stream entries.
PsSystemHeader DvdSystemHeader();

// An MPEG-1 PES packet: stuffing bytes, an optional STD buffer field, then PTS (and DTS) or
// the 0x0F marker.
struct Mpeg1PesPacket {
  uint8_t stream_id = kPsVideoStream;
  size_t stuffing = 0;  // 0xFF bytes; readers take at most 16
  std::optional<uint16_t> std_buffer_size{};
  std::optional<uint64_t> pts{};
  std::optional<uint64_t> dts{};  // only with a pts
  bool unbounded_length = false;
  Bytes payload{};
};
Bytes Mpeg1PesBytes(const Mpeg1PesPacket& pes);

// The bytes that open a private stream 1 payload: the sub-stream id and the private header DVD
// audio has there (AC-3 and DTS: frame count and first access unit, 4 bytes with the id; LPCM:
// 7 bytes with the id, quantisation, rate and channels in byte 5; sub-pictures: the id alone).
Bytes DvdAc3PrivateHeader(uint8_t substream, uint8_t frames = 1, uint16_t first_access_unit = 1);
// bits 16, 20 or 24; rate 48000 or 96000; channels 1 to 8.
Bytes DvdLpcmPrivateHeader(uint8_t substream, int bits, int rate, int channels, uint8_t frames = 1,
                           uint16_t first_access_unit = 1);
Bytes DvdSubpicturePrivateHeader(uint8_t substream);

// A padding packet of `total` bytes (at least 6) in all.
Bytes PsPaddingBytes(size_t total);

// One button record of a PCI, in the record's own widths (coordinates 10 bits, links 6 bits).
struct NavButton {
  uint8_t color_group = 0;  // 0: none, 1 to 3
  uint16_t x_start = 0;
  uint16_t x_end = 0;  // inclusive
  uint8_t auto_action = 0;
  uint16_t y_start = 0;
  uint16_t y_end = 0;  // inclusive
  uint8_t up = 0;
  uint8_t down = 0;
  uint8_t left = 0;
  uint8_t right = 0;
  std::array<uint8_t, 8> command{};
};

struct NavPci {
  uint32_t logical_block = 0;
  uint16_t vobu_category = 0;
  uint32_t user_operations = 0;
  uint32_t vobu_start_pts = 0;
  uint32_t vobu_end_pts = 0;
  uint32_t vobu_sequence_end_pts = 0;
  std::array<uint8_t, 4> cell_elapsed{};
  uint16_t highlight_status = 0;
  uint32_t highlight_start_pts = 0;
  uint32_t highlight_end_pts = 0;
  uint32_t button_select_end_pts = 0;
  uint8_t button_group_count = 0;    // 2 bits
  uint16_t group_display_types = 0;  // 12 bits
  uint8_t button_offset = 0;
  uint8_t button_count = 0;
  uint8_t selectable_count = 0;
  uint8_t forced_select = 0;
  uint8_t forced_action = 0;
  // Colour groups 1 to 3, two words each: colours of pixel values 3..0 (bits 31-16), then
  // their contrasts (bits 15-0).
  std::array<uint32_t, 6> button_colors{};
  // Records from 0; missing ones are all zero. Record k of a PCI with g groups is item
  // k % (36 / g) of group k / (36 / g): see NavButtonRecord.
  std::vector<NavButton> records;
};
// The record index of a 1-based button of a 1-based group.
size_t NavButtonRecord(uint8_t group_count, size_t group, size_t button);
// The 979-byte PCI payload (after the sub-stream byte).
Bytes NavPciBytes(const NavPci& pci);

struct NavDsi {
  uint32_t system_clock = 0;
  uint32_t logical_block = 0;
  uint32_t vobu_end_address = 0;
  uint32_t first_reference = 0;
  uint32_t second_reference = 0;
  uint32_t third_reference = 0;
  uint16_t vob_id = 1;
  uint8_t cell_id = 1;
  std::array<uint8_t, 4> cell_elapsed{};
};
// The 1017-byte DSI payload (after the sub-stream byte).
Bytes NavDsiBytes(const NavDsi& dsi);

// A private stream 2 packet: sub-stream byte and payload.
Bytes PsPrivateStream2Bytes(uint8_t substream, std::span<const uint8_t> payload);
// A whole NAV sector: pack header, system header, PCI and DSI packets (padded to 2,048 bytes
// when the system header is smaller than a DVD's).
Bytes NavPackBytes(const PsPackHeader& pack, const NavPci& pci, const NavDsi& dsi,
                   const std::optional<PsSystemHeader>& system = DvdSystemHeader());

struct PsWriterOptions {
  uint64_t scr_start = 0;
  uint64_t scr_step = 43886;  // one sector at the DVD mux rate, in 27 MHz ticks
  uint32_t mux_rate = kDvdMuxRate;
};

// Packs one after another, each pack's SCR one step past the last.
class PsWriter {
 public:
  explicit PsWriter(PsWriterOptions options = {}) : options_(options) {}

  // A pack with the given packets after its header; with `sector`, padded to 2,048 bytes by a
  // padding packet (the test fails when the packets do not leave room for one, or overflow).
  PsWriter& Pack(const std::vector<Bytes>& packets, bool sector = true);
  // A NAV sector; the DSI's system clock and the PCI's and DSI's logical block are filled in
  // when left 0.
  PsWriter& Nav(NavPci pci, NavDsi dsi);
  // An elementary stream in whole sectors, one MPEG-2 PES packet each, every packet's payload
  // opened by private_header (the private stream 1 header; empty for other streams). The
  // first packet carries pts (and dts).
  PsWriter& Stream(uint8_t stream_id, std::span<const uint8_t> data, std::optional<uint64_t> pts = std::nullopt,
                   std::span<const uint8_t> private_header = {}, std::optional<uint64_t> dts = std::nullopt);
  // Bytes as they are, between packs.
  PsWriter& Raw(std::span<const uint8_t> bytes);
  // 00 00 01 B9.
  PsWriter& End();

  const Bytes& bytes() const { return out_; }
  // The sector the next pack starts in.
  uint32_t NextSector() const { return static_cast<uint32_t>(out_.size() / kPsSectorSize); }

 private:
  PsPackHeader nextPack();
  PsWriterOptions options_;
  Bytes out_;
  uint64_t packs_ = 0;
};

}  // namespace pomex::testing
