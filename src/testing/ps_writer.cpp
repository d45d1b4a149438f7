/*
 * Builds MPEG program stream bytes for tests: pack and system headers, MPEG-1 PES packets, DVD
 * private headers and navigation packs. The free functions each return a finished piece, and
 * PsWriter strings such pieces together in out_. Pack and Nav both draw their clock from nextPack,
 * so call order sets the time stamps, while Stream cuts data into sector-sized pieces and sends
 * them through PesBytes and Pack. Bad sizes raise a non-fatal gtest failure and bytes are still
 * produced.
 */
#include "testing/ps_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pomex::testing {
namespace {

constexpr uint64_t kScrExtensionModulus = 300;
constexpr size_t kPesStartSize = 6;  // start code, stream id, length
constexpr size_t kMaxPesLength = 0xFFFF;
constexpr uint8_t kPciSubstream = 0x00;
constexpr uint8_t kDsiSubstream = 0x01;

// Fields of any width up to 32 bits, most significant first, into whole bytes.
class psBitPacker {
 public:
  // Writes only the low bits of value and drops the rest, which lets callers pass a shifted clock
  // without masking it. Put(4, 0x2), Put(3, 0) and Marker() together make the byte 0x21.
  void Put(int bits, uint64_t value) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  void Marker() { Put(1, 1); }
  const Bytes& bytes() const {
    // Field widths have to add up to whole bytes before this is read; a miscounted layout shows up
    // here.
    if (used_ % 8 != 0) ADD_FAILURE() << "bit fields end inside a byte";
    return out_;
  }

 private:
  Bytes out_;
  size_t used_ = 0;
};

Bytes startCode(uint8_t id) { return {0x00, 0x00, 0x01, id}; }

Bytes withLength(uint8_t id, const Bytes& body, bool unbounded = false) {
  Bytes out = startCode(id);
  // The length counts the body only, not the 6 bytes before it, and 0 stands for unbounded or too
  // long.
  const size_t coded = unbounded || body.size() > kMaxPesLength ? 0 : body.size();
  out.push_back(static_cast<uint8_t>(coded >> 8));
  out.push_back(static_cast<uint8_t>(coded));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

Bytes PsPackHeaderBytes(const PsPackHeader& pack) {
  psBitPacker b;
  if (pack.mpeg1) {
    // MPEG-1 has no clock extension, so the remainder of scr / 300 is lost. The fields make 64
    // bits, 12 bytes with the start code.
    const uint64_t base = pack.scr / kScrExtensionModulus;
    b.Put(4, 0x2);
    b.Put(3, base >> 30);
    b.Marker();
    b.Put(15, base >> 15);
    b.Marker();
    b.Put(15, base);
    b.Marker();
    b.Marker();
    b.Put(22, pack.mux_rate);
    b.Marker();
  } else {
    // The clock is split into a 90 kHz base and a 27 MHz remainder: scr 27000301 gives base 90001
    // and extension 1. The fields make 80 bits, 14 bytes with the start code and before stuffing.
    const uint64_t base = pack.scr / kScrExtensionModulus;
    b.Put(2, 0x1);
    b.Put(3, base >> 30);
    b.Marker();
    b.Put(15, base >> 15);
    b.Marker();
    b.Put(15, base);
    b.Marker();
    b.Put(9, pack.scr % kScrExtensionModulus);
    b.Marker();
    b.Put(22, pack.mux_rate);
    b.Put(2, 0x3);
    b.Put(5, 0x1F);  // reserved
    // Three bits hold the stuffing count, so the same mask is applied when the 0xFF bytes are
    // appended; the two must agree for a reader to find the next start code.
    b.Put(3, pack.stuffing & 7);
  }
  Bytes out = startCode(kPsPackStart);
  out.insert(out.end(), b.bytes().begin(), b.bytes().end());
  if (!pack.mpeg1) out.insert(out.end(), pack.stuffing & 7, 0xFF);
  return out;
}

Bytes PsSystemHeaderBytes(const PsSystemHeader& header) {
  psBitPacker b;
  b.Marker();
  b.Put(22, header.rate_bound);
  b.Marker();
  b.Put(6, header.audio_bound);
  b.Put(1, header.fixed);
  b.Put(1, header.constrained);
  b.Put(1, header.audio_lock);
  b.Put(1, header.video_lock);
  b.Marker();
  b.Put(5, header.video_bound);
  b.Put(1, 0);     // packet rate restriction
  b.Put(7, 0x7F);  // reserved
  // Each stream adds 3 bytes to the 6 fixed ones, so the four DVD entries give a coded length of
  // 18.
  for (const PsSystemHeaderStream& s : header.streams) {
    b.Put(8, s.stream_id);
    b.Put(2, 0x3);
    // The scale bit picks the unit of the size after it, 1024 bytes when set and 128 when clear;
    // 32 with a clear bit is 4 KiB.
    b.Put(1, s.buffer_scale);
    b.Put(13, s.buffer_size);
  }
  return withLength(kPsSystemHeaderStart, b.bytes());
}

PsSystemHeader DvdSystemHeader() {
  PsSystemHeader h;
  h.streams = {
      {0xB9, true, 232},  // all video streams: 232 KiB
      {0xB8, false, 32},  // all audio streams: 4 KiB
      {kPsPrivateStream1, true, 58},
      {kPsPrivateStream2, true, 2},
  };
  return h;
}

Bytes Mpeg1PesBytes(const Mpeg1PesPacket& pes) {
  if (pes.dts && !pes.pts) ADD_FAILURE() << "an MPEG-1 PES packet with a DTS needs a PTS";
  // MPEG-1 has no header length byte. A reader tells the parts apart by their leading bits, so
  // stuffing, buffer size and timestamps must come in this order.
  Bytes body(pes.stuffing, 0xFF);
  if (pes.std_buffer_size) {
    // The bits 01 mark the field and the scale bit stays clear, so the 13-bit size counts units of
    // 128 bytes: 46 is written as 40 2E.
    body.push_back(static_cast<uint8_t>(0x40 | ((*pes.std_buffer_size >> 8) & 0x1F)));
    body.push_back(static_cast<uint8_t>(*pes.std_buffer_size));
  }
  if (pes.pts && pes.dts) {
    AppendPesTimestamp(body, 0x3, *pes.pts);
    AppendPesTimestamp(body, 0x1, *pes.dts);
  } else if (pes.pts) {
    AppendPesTimestamp(body, 0x2, *pes.pts);
  } else {
    // Without timestamps this byte ends the header and must be there, or payload bytes would be
    // read as header fields.
    body.push_back(0x0F);
  }
  body.insert(body.end(), pes.payload.begin(), pes.payload.end());
  return withLength(pes.stream_id, body, pes.unbounded_length);
}

Bytes DvdAc3PrivateHeader(uint8_t substream, uint8_t frames, uint16_t first_access_unit) {
  return {substream, frames, static_cast<uint8_t>(first_access_unit >> 8), static_cast<uint8_t>(first_access_unit)};
}

Bytes DvdLpcmPrivateHeader(uint8_t substream, int bits, int rate, int channels, uint8_t frames,
                           uint16_t first_access_unit) {
  // Depths other than 20 and 24 are coded as 16 bits, and rates other than 96000 as 48 kHz. 24
  // bits, 96000 and 6 channels give 0x95 in the sixth byte.
  const uint8_t quantisation = bits == 24 ? 2 : bits == 20 ? 1 : 0;
  const uint8_t frequency = rate == 96000 ? 1 : 0;
  Bytes out = DvdAc3PrivateHeader(substream, frames, first_access_unit);
  out.push_back(0x00);  // emphasis, mute, frame number
  out.push_back(static_cast<uint8_t>(quantisation << 6 | frequency << 4 | ((channels - 1) & 7)));
  out.push_back(0x80);  // dynamic range control: none
  return out;
}

Bytes DvdSubpicturePrivateHeader(uint8_t substream) { return {substream}; }

Bytes PsPaddingBytes(size_t total) {
  if (total < kPesStartSize) {
    ADD_FAILURE() << "a padding packet needs 6 bytes, not " << total;
    // No packet fits in so few bytes, but returning the requested count keeps the caller's sizes
    // adding up.
    return Bytes(total, 0xFF);
  }
  return withLength(kPsPaddingStream, Bytes(total - kPesStartSize, 0xFF));
}

// Groups and buttons count from 1, and the table is shared out evenly between groups. Button 1 of
// group 2 thus lands at index capacity, however few buttons group 1 has. A group_count of 0 is
// taken as 1 to avoid dividing by zero.
size_t NavButtonRecord(uint8_t group_count, size_t group, size_t button) {
  const size_t capacity = kNavButtonRecords / std::max<size_t>(group_count, 1);
  return (group - 1) * capacity + (button - 1);
}

Bytes NavPciBytes(const NavPci& pci) {
  if (pci.records.size() > kNavButtonRecords) ADD_FAILURE() << pci.records.size() << " button records";
  // Starting from zeros leaves the bytes no field covers, such as 0x06 and 0x73, at 0.
  Bytes out(kNavPciSize, 0);
  PutUint(out, 0x00, 4, pci.logical_block);
  PutUint(out, 0x04, 2, pci.vobu_category);
  PutUint(out, 0x08, 4, pci.user_operations);
  PutUint(out, 0x0C, 4, pci.vobu_start_pts);
  PutUint(out, 0x10, 4, pci.vobu_end_pts);
  PutUint(out, 0x14, 4, pci.vobu_sequence_end_pts);
  std::copy(pci.cell_elapsed.begin(), pci.cell_elapsed.end(), out.begin() + 0x18);
  PutUint(out, 0x60, 2, pci.highlight_status);
  PutUint(out, 0x62, 4, pci.highlight_start_pts);
  PutUint(out, 0x66, 4, pci.highlight_end_pts);
  PutUint(out, 0x6A, 4, pci.button_select_end_pts);
  // The group count takes bits 12 and 13 above 12 bits of display types: 2 groups with types 0x101
  // give 0x2101.
  PutUint(out, 0x6E, 2, uint16_t((pci.button_group_count & 3) << 12 | (pci.group_display_types & 0x0FFF)));
  out[0x70] = pci.button_offset;
  out[0x71] = pci.button_count;
  out[0x72] = pci.selectable_count;
  out[0x74] = pci.forced_select;
  out[0x75] = pci.forced_action;
  for (size_t i = 0; i < pci.button_colors.size(); ++i) PutUint(out, 0x76 + 4 * i, 4, pci.button_colors[i]);
  // Surplus records have been reported above and are left out here, so the copy stays within the
  // button table.
  for (size_t k = 0; k < pci.records.size() && k < kNavButtonRecords; ++k) {
    const NavButton& btn = pci.records[k];
    // The coordinates fill 48 bits and the four links 32, so the command starts at byte 10 of the
    // record.
    psBitPacker b;
    b.Put(2, btn.color_group);
    b.Put(10, btn.x_start);
    b.Put(2, 0);
    b.Put(10, btn.x_end);
    b.Put(2, btn.auto_action);
    b.Put(10, btn.y_start);
    b.Put(2, 0);
    b.Put(10, btn.y_end);
    for (uint8_t link : {btn.up, btn.down, btn.left, btn.right}) b.Put(8, link & 0x3F);
    Bytes record = b.bytes();
    record.insert(record.end(), btn.command.begin(), btn.command.end());
    std::copy(record.begin(), record.end(), out.begin() + kNavPciButtonsOffset + k * kNavButtonRecordSize);
  }
  return out;
}

Bytes NavDsiBytes(const NavDsi& dsi) {
  Bytes out(kNavDsiSize, 0);
  PutUint(out, 0x00, 4, dsi.system_clock);
  PutUint(out, 0x04, 4, dsi.logical_block);
  PutUint(out, 0x08, 4, dsi.vobu_end_address);
  PutUint(out, 0x0C, 4, dsi.first_reference);
  PutUint(out, 0x10, 4, dsi.second_reference);
  PutUint(out, 0x14, 4, dsi.third_reference);
  PutUint(out, 0x18, 2, dsi.vob_id);
  // vob_id ends at 0x19, and 0x1A stays 0 in front of the one-byte cell id.
  out[0x1B] = dsi.cell_id;
  std::copy(dsi.cell_elapsed.begin(), dsi.cell_elapsed.end(), out.begin() + 0x1C);
  return out;
}

Bytes PsPrivateStream2Bytes(uint8_t substream, std::span<const uint8_t> payload) {
  Bytes body{substream};
  body.insert(body.end(), payload.begin(), payload.end());
  return withLength(kPsPrivateStream2, body);
}

Bytes NavPackBytes(const PsPackHeader& pack, const NavPci& pci, const NavDsi& dsi,
                   const std::optional<PsSystemHeader>& system) {
  Bytes out = PsPackHeaderBytes(pack);
  if (system) {
    const Bytes sh = PsSystemHeaderBytes(*system);
    out.insert(out.end(), sh.begin(), sh.end());
  }
  const Bytes p = PsPrivateStream2Bytes(kPciSubstream, NavPciBytes(pci));
  const Bytes d = PsPrivateStream2Bytes(kDsiSubstream, NavDsiBytes(dsi));
  out.insert(out.end(), p.begin(), p.end());
  out.insert(out.end(), d.begin(), d.end());
  // A gap of 1 to 5 bytes is reported by PsPaddingBytes but still filled, so the size check below
  // fires only when the pack is too long.
  if (out.size() < kPsSectorSize) {
    const Bytes pad = PsPaddingBytes(kPsSectorSize - out.size());
    out.insert(out.end(), pad.begin(), pad.end());
  }
  if (out.size() != kPsSectorSize) ADD_FAILURE() << "NAV pack of " << out.size() << " bytes";
  return out;
}

PsPackHeader PsWriter::nextPack() {
  PsPackHeader pack;
  // Each call uses up one clock step, so call it once per pack. With a start of 0 and a step of
  // 2700, the third pack gets 5400.
  pack.scr = options_.scr_start + packs_++ * options_.scr_step;
  pack.mux_rate = options_.mux_rate;
  return pack;
}

PsWriter& PsWriter::Pack(const std::vector<Bytes>& packets, bool sector) {
  const size_t start = out_.size();
  const Bytes header = PsPackHeaderBytes(nextPack());
  out_.insert(out_.end(), header.begin(), header.end());
  for (const Bytes& p : packets) out_.insert(out_.end(), p.begin(), p.end());
  // Without sector filling the pack ends right after its packets, and later packs may no longer
  // start on a sector boundary.
  if (!sector) return *this;
  const size_t used = out_.size() - start;
  if (used > kPsSectorSize) {
    // The oversized pack stays in out_; only the failure tells the test.
    ADD_FAILURE() << "pack of " << used << " bytes overflows a sector";
  } else if (used < kPsSectorSize) {
    const Bytes pad = PsPaddingBytes(kPsSectorSize - used);
    out_.insert(out_.end(), pad.begin(), pad.end());
  }
  return *this;
}

PsWriter& PsWriter::Nav(NavPci pci, NavDsi dsi) {
  const uint32_t lbn = NextSector();
  PsPackHeader pack = nextPack();
  // A 0 in these fields means fill it in, and other values are kept so that a test can write
  // deliberate mismatches. The system clock is the pack's SCR in 90 kHz units: 27000000 becomes
  // 90000.
  if (pci.logical_block == 0) pci.logical_block = lbn;
  if (dsi.logical_block == 0) dsi.logical_block = lbn;
  if (dsi.system_clock == 0) dsi.system_clock = static_cast<uint32_t>(pack.scr / kScrExtensionModulus);
  const Bytes nav = NavPackBytes(pack, pci, dsi);
  out_.insert(out_.end(), nav.begin(), nav.end());
  return *this;
}

PsWriter& PsWriter::Stream(uint8_t stream_id, std::span<const uint8_t> data, std::optional<uint64_t> pts,
                           std::span<const uint8_t> private_header, std::optional<uint64_t> dts) {
  size_t at = 0;
  bool first = true;
  // Empty data still yields one pack. Only the first PES packet carries timestamps, and a dts
  // without a pts is dropped.
  while (at < data.size() || first) {
    const bool stamped = first && pts;
    const size_t timestamps = stamped ? (dts ? 10 : 5) : 0;
    // The 3 is the fixed part of the PES optional header. private_header is repeated in every
    // sector, so its size comes off each time.
    const size_t room = kPsSectorSize - kPsPackHeaderSize - kPesStartSize - 3 - timestamps - private_header.size();
    size_t piece = std::min(room, data.size() - at);
    // A gap too small for a padding packet moves a few bytes on to the next sector.
    if (room - piece > 0 && room - piece < kPesStartSize) piece -= kPesStartSize - (room - piece);
    PesPacket pes;
    pes.stream_id = stream_id;
    if (stamped) {
      pes.pts = pts;
      pes.dts = dts;
    }
    pes.payload.assign(private_header.begin(), private_header.end());
    pes.payload.insert(pes.payload.end(), data.begin() + at, data.begin() + at + piece);
    Pack({PesBytes(pes)});
    at += piece;
    first = false;
  }
  return *this;
}

// Adds bytes as they are and takes no clock step, so the next pack's SCR is unaffected.
PsWriter& PsWriter::Raw(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

PsWriter& PsWriter::End() {
  // The end code is a bare start code, with no length field and no pack around it.
  const Bytes end = startCode(kPsProgramEnd);
  out_.insert(out_.end(), end.begin(), end.end());
  return *this;
}

}  // namespace pomex::testing
