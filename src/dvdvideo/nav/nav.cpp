/*
 * Decodes DVD navigation packs and collects subpicture data from a run of 2048-byte program stream
 * sectors. ScanCell drives the work: it reads each sector through the caller's reader, tests it
 * with looksLikeNAVSector, decodes a match with ParseNAVSector and then hands the same sector to
 * RouteSPUFragments. ParseNAVSector steps over the pack and system headers, takes the PCI packet
 * and the DSI packet behind it, and passes their payloads to ParsePCI and ParseDSI. No state
 * outlives a call, and a failure returns an error in place of a partial result, except where the
 * fragment walk simply stops.
 */
#include "dvdvideo/nav/nav.h"

#include <limits>

#include "base/format.h"

namespace pomex::dvdvideo::nav {

const Error ErrInvalidNAV = errors::New("invalid DVD NAV data");

namespace {

// Divides evenly by 1, 2 and 3, so the groups share the records as 36, 18 or 12 each.
constexpr int kMaxButtonRecords = 36;
constexpr size_t kButtonsOffset = 0x8E;
constexpr size_t kPackHeaderMin = 14;
constexpr size_t kMpeg1PackHeader = 12;

// Unchecked, like be32: the caller must have made sure that the bytes from at on exist.
uint16_t be16(std::span<const uint8_t> b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
bool startCode(std::span<const uint8_t> b, size_t at, uint8_t id) {
  return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == id;
}
bool anyStartCode(std::span<const uint8_t> b, size_t at) {
  return at + 4 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
}

// Reads bits from the most significant end of each byte. pos_ counts bits, not bytes, and a
// request beyond the end fails before pos_ moves.
class bitReader {
 public:
  explicit bitReader(std::span<const uint8_t> b) : b_(b) {}
  Result<uint64_t> read(int64_t count) {
    int64_t size = int64_t(b_.size()) * 8;
    if (count < 0 || count > 64 || pos_ + count > size) return Unexpected(bounds(count));
    uint64_t v = 0;
    // With pos_ at 10 the next bit comes from byte 1 (10 >> 3), shifted down by 5 (7 - 2).
    for (int64_t i = 0; i < count; ++i, ++pos_) v = (v << 1) | ((b_[size_t(pos_ >> 3)] >> (7 - (pos_ & 7))) & 1);
    return v;
  }
  Status skip(int64_t count) {
    if (count < 0 || pos_ + count > int64_t(b_.size()) * 8) return Unexpected(bounds(count));
    pos_ += count;
    return {};
  }
  Result<uint32_t> u32() {
    POMEX_ASSIGN_OR_RETURN(uint64_t v, read(32));
    if (v > 0xFFFFFFFFu) return Unexpected(Errorf("%w: value exceeds 32 bits", ErrInvalidNAV));
    return uint32_t(v);
  }
  // The limit is on the value, not on the width, so the cast below cannot drop set bits.
  Result<uint8_t> u8(int64_t bits) {
    POMEX_ASSIGN_OR_RETURN(uint64_t v, read(bits));
    if (v > 0xFF) return Unexpected(Errorf("%w: value exceeds 8 bits", ErrInvalidNAV));
    return uint8_t(v);
  }
  Result<uint16_t> u16Bits(int64_t bits) {
    POMEX_ASSIGN_OR_RETURN(uint64_t v, read(bits));
    if (v > 0xFFFF) return Unexpected(Errorf("%w: value exceeds 16 bits", ErrInvalidNAV));
    return uint16_t(v);
  }

 private:
  Error bounds(int64_t count) const {
    return Errorf("%w: bitstream bounds offset=%d count=%d size=%d", ErrInvalidNAV, pos_, count,
                  int64_t(b_.size()) * 8);
  }
  std::span<const uint8_t> b_;
  int64_t pos_ = 0;
};

// Returns the offset just behind the pack header at pos, whose start code the caller has already
// matched. The test of pos against the size comes first because the unsigned subtraction would
// otherwise wrap.
Result<size_t> packEnd(std::span<const uint8_t> s, size_t pos) {
  if (pos > s.size() || s.size() - pos < kPackHeaderMin)
    return Unexpected(Errorf("%w: truncated pack header", ErrInvalidNAV));
  // This bit marks the MPEG-2 form, whose byte 13 holds the number of stuffing bytes in its low
  // three bits: 0xFB gives 3, so the header ends at pos + 17. Without the bit it is the fixed
  // 12-byte MPEG-1 form.
  if (s[pos + 4] & 0x40) {
    size_t end = pos + kPackHeaderMin + (s[pos + 13] & 7);
    if (end > s.size()) return Unexpected(Errorf("%w: pack stuffing", ErrInvalidNAV));
    return end;
  }
  return pos + kMpeg1PackHeader;
}

// The system header is optional, and pos comes back unchanged without one. pos must not exceed the
// size, but the result may, since the length field is taken as stored; callers check it before
// reading there.
size_t skipSystemHeader(std::span<const uint8_t> s, size_t pos) {
  if (s.size() - pos >= 6 && startCode(s, pos, 0xBB)) return pos + 6 + be16(s, pos + 4);
  return pos;
}

// One private-stream-2 packet: a view into the sector without the substream byte, and the offset
// just behind the packet.
struct ps2 {
  std::span<const uint8_t> payload;
  size_t next = 0;
};

Result<ps2> privateStream2(std::span<const uint8_t> s, int64_t pos, uint8_t substream) {
  if (pos < 0 || size_t(pos) > s.size() || s.size() - size_t(pos) < 7 || !startCode(s, size_t(pos), 0xBF)) {
    return Unexpected(Errorf("%w: private-stream-2 header", ErrInvalidNAV));
  }
  size_t p = size_t(pos);
  size_t len = be16(s, p + 4);
  if (len == 0 || p + 6 + len > s.size() || s[p + 6] != substream) {
    return Unexpected(Errorf("%w: private-stream-2 substream %d", ErrInvalidNAV, substream));
  }
  // The stored length counts the substream byte but not the six bytes before it. A length of 980
  // gives a payload of 979 bytes and a next of p + 986.
  return ps2{s.subspan(p + 7, len - 1), p + 6 + len};
}

// Must pass before the button records are read, because ParsePCI relies on these counts to assign
// records to groups.
Status validateHeader(const PCI& p) {
  if (p.ButtonGroupCount > 3) return Unexpected(Errorf("%w: button group count %d", ErrInvalidNAV, p.ButtonGroupCount));
  if (p.ButtonCount > kMaxButtonRecords || p.ButtonCount < p.SelectableCount) {
    return Unexpected(Errorf("%w: button counts %d/%d", ErrInvalidNAV, p.ButtonCount, p.SelectableCount));
  }
  // Settles the case of no groups here, so that the division below never has a zero divisor.
  if (p.ButtonGroupCount == 0) {
    if (p.ButtonCount == 0) return {};
    return Unexpected(Errorf("%w: buttons without display group", ErrInvalidNAV));
  }
  if (p.ButtonCount > kMaxButtonRecords / p.ButtonGroupCount) {
    return Unexpected(Errorf("%w: %d buttons in %d groups", ErrInvalidNAV, p.ButtonCount, p.ButtonGroupCount));
  }
  for (uint8_t forced : {p.ForcedSelectButton, p.ForcedActionButton}) {
    // Only the low six bits are compared as a button number; zero passes.
    int v = forced & 0x3F;
    if (v > p.ButtonCount) return Unexpected(Errorf("%w: forced button %d", ErrInvalidNAV, v));
  }
  return {};
}

// Consumes one whole record, padding included, so that the reader stands at the next one. Each
// coordinate pair takes three bytes: two leading bits, a 10-bit start, two skipped bits and a
// 10-bit end.
Result<Button> readButton(bitReader& r) {
  Button b;
  POMEX_ASSIGN_OR_RETURN(b.ColorGroup, r.u8(2));
  POMEX_ASSIGN_OR_RETURN(b.XStart, r.u16Bits(10));
  POMEX_RETURN_IF_ERROR(r.skip(2));
  POMEX_ASSIGN_OR_RETURN(b.XEnd, r.u16Bits(10));
  POMEX_ASSIGN_OR_RETURN(uint8_t autoAction, r.u8(2));
  b.AutoAction = autoAction != 0;
  POMEX_ASSIGN_OR_RETURN(b.YStart, r.u16Bits(10));
  POMEX_RETURN_IF_ERROR(r.skip(2));
  POMEX_ASSIGN_OR_RETURN(b.YEnd, r.u16Bits(10));
  for (uint8_t* n : {&b.Up, &b.Down, &b.Left, &b.Right}) {
    POMEX_RETURN_IF_ERROR(r.skip(2));
    POMEX_ASSIGN_OR_RETURN(*n, r.u8(6));
  }
  for (uint8_t& c : b.Command) {
    POMEX_ASSIGN_OR_RETURN(c, r.u8(8));
  }
  return b;
}

// count is the number of buttons in each group. A neighbour of zero passes, and a rectangle may
// start and end on the same coordinate.
Status validateButton(int count, const Button& b) {
  if (b.ColorGroup > 3) return Unexpected(Errorf("%w: color group %d", ErrInvalidNAV, b.ColorGroup));
  if (b.XEnd < b.XStart || b.YEnd < b.YStart) return Unexpected(Errorf("%w: inverted rectangle", ErrInvalidNAV));
  for (uint8_t n : {b.Up, b.Down, b.Left, b.Right}) {
    if (n > count) return Unexpected(Errorf("%w: neighbor %d exceeds count %d", ErrInvalidNAV, n, count));
  }
  return {};
}

}  // namespace

Result<PCI> ParsePCI(std::span<const uint8_t> payload) {
  if (payload.size() < kPCISize) return Unexpected(Errorf("%w: PCI payload length %d", ErrInvalidNAV, payload.size()));
  std::span<const uint8_t> d = payload.first(kPCISize);
  PCI p;
  p.LogicalBlock = be32(d, 0x00);
  p.VOBUCategory = be16(d, 0x04);
  p.VOBUStartPTS = be32(d, 0x0C);
  p.VOBUEndPTS = be32(d, 0x10);
  p.VOBUSequenceEndPTS = be32(d, 0x14);
  p.HighlightStatus = be16(d, 0x60);
  p.HighlightStartPTS = be32(d, 0x62);
  p.HighlightEndPTS = be32(d, 0x66);
  p.ButtonSelectEndPTS = be32(d, 0x6A);
  p.ButtonGroupCount = (d[0x6E] >> 4) & 3;
  p.ButtonOffset = d[0x70];
  p.ButtonCount = d[0x71];
  p.SelectableCount = d[0x72];
  p.ForcedSelectButton = d[0x74];
  p.ForcedActionButton = d[0x75];
  for (size_t g = 0; g < 3; ++g) {
    // Three pairs of words: the last (g = 2, k = 1) lies at 0x8A and ends at 0x8E, where the
    // button records start.
    for (size_t k = 0; k < 2; ++k) p.ButtonColors[g][k] = be32(d, 0x76 + 8 * g + 4 * k);
  }
  POMEX_RETURN_IF_ERROR(validateHeader(p));
  bitReader r(d.subspan(kButtonsOffset));
  int capacity = p.ButtonGroupCount == 0 ? kMaxButtonRecords : kMaxButtonRecords / p.ButtonGroupCount;
  // Visits all 36 records even when few are used, since the reader only moves forward and each
  // group starts at a multiple of capacity. With two groups, capacity is 18 and record 20 becomes
  // item 2 of group 1, stored as button Number 3.
  for (int k = 0; k < kMaxButtonRecords; ++k) {
    POMEX_ASSIGN_OR_RETURN(Button b, readButton(r));
    int group = k / capacity, item = k % capacity;
    // Unused records are dropped before validation, so leftover bytes in them cannot fail the
    // packet.
    if (p.ButtonGroupCount == 0 || group >= p.ButtonGroupCount || item >= p.ButtonCount) continue;
    b.Number = uint8_t(item + 1);
    if (Status ok = validateButton(p.ButtonCount, b); !ok) {
      return Unexpected(Errorf("button group %d item %d: %w", group + 1, item + 1, ok.error()));
    }
    p.ButtonGroups[size_t(group)].push_back(b);
  }
  return p;
}

// Decodes only the leading fields and accepts a longer payload. The elapsed time is kept as its
// four stored bytes.
Result<DSI> ParseDSI(std::span<const uint8_t> payload) {
  if (payload.size() < kDSIMinSize)
    return Unexpected(Errorf("%w: DSI payload length %d", ErrInvalidNAV, payload.size()));
  DSI d;
  d.SystemClock = be32(payload, 0x00);
  d.LogicalBlock = be32(payload, 0x04);
  d.VOBUEndAddress = be32(payload, 0x08);
  d.FirstReference = be32(payload, 0x0C);
  d.SecondReference = be32(payload, 0x10);
  d.ThirdReference = be32(payload, 0x14);
  d.VOBID = be16(payload, 0x18);
  d.CellID = payload[0x1B];
  for (size_t i = 0; i < 4; ++i) d.CellElapsedTime[i] = payload[0x1C + i];
  return d;
}

// Follows the same path as the start of ParseNAVSector but answers false instead of failing. It
// looks no further than the first packet's substream byte, so a sector that passes can still be
// refused by the full parse.
bool looksLikeNAVSector(std::span<const uint8_t> s) {
  if (s.size() != kSectorSize || !startCode(s, 0, 0xBA)) return false;
  Result<size_t> pos = packEnd(s, 0);
  if (!pos) return false;
  size_t p = skipSystemHeader(s, *pos);
  return p <= s.size() && s.size() - p >= 7 && startCode(s, p, 0xBF) && s[p + 6] == 0;
}

Result<Packet> ParseNAVSector(std::span<const uint8_t> s) {
  if (s.size() != kSectorSize || !startCode(s, 0, 0xBA))
    return Unexpected(Errorf("%w: NAV sector pack header", ErrInvalidNAV));
  POMEX_ASSIGN_OR_RETURN(size_t pos, packEnd(s, 0));
  pos = skipSystemHeader(s, pos);
  POMEX_ASSIGN_OR_RETURN(ps2 pci, privateStream2(s, int64_t(pos), 0));
  // The DSI packet must begin exactly where the PCI packet ends.
  POMEX_ASSIGN_OR_RETURN(ps2 dsi, privateStream2(s, int64_t(pci.next), 1));
  Packet out;
  POMEX_ASSIGN_OR_RETURN(out.PCI, ParsePCI(pci.payload));
  POMEX_ASSIGN_OR_RETURN(out.DSI, ParseDSI(dsi.payload));
  return out;
}

// Returns the subpicture payloads in stream order. A limit of zero selects the default, and both
// limits cover this call alone.
Result<std::vector<SPUFragment>> RouteSPUFragments(std::span<const uint8_t> s, int64_t packetLimit, int64_t byteLimit) {
  if (packetLimit < 0 || byteLimit < 0) return Unexpected(Errorf("%w: negative routing limit", ErrInvalidNAV));
  if (packetLimit == 0) packetLimit = kDefaultMaxSPUPackets;
  if (byteLimit == 0) byteLimit = kDefaultMaxSPUBytes;
  std::vector<SPUFragment> out;
  int64_t bytes = 0;
  // Never passes s.size(): each branch checks the end before moving on, and the unsigned
  // subtraction in the loop condition depends on it.
  size_t pos = 0;
  // Packet by packet from the pack header on: a payload that merely holds the bytes of a
  // start code is never taken for a packet.
  while (s.size() - pos >= 6 && anyStartCode(s, pos)) {
    uint8_t id = s[pos + 3];
    if (id == 0xBA) {
      Result<size_t> end = packEnd(s, pos);
      // A damaged pack header, or an overlong packet of another stream, ends the walk and keeps
      // the fragments found so far. A damaged private-stream-1 packet fails the call instead.
      if (!end) break;
      pos = *end;
      continue;
    }
    if (id == 0xB9 || id < 0xBB) break;  // program end, or no packet here
    size_t len = be16(s, pos + 4);
    size_t end = pos + 6 + len;
    if (id != 0xBD) {
      if (end > s.size()) break;
      pos = end;
      continue;
    }
    if (end > s.size()) return Unexpected(Errorf("%w: truncated PES payload", ErrInvalidNAV));
    size_t start = pos;
    pos = end;
    // Four bytes are the least that hold the three fixed header bytes and a substream number; the
    // top bits 10 mark an MPEG-2 packet header.
    if (len < 4 || (s[start + 6] >> 6) != 2) return Unexpected(Errorf("%w: private-stream-1 header", ErrInvalidNAV));
    size_t h = s[start + 8];
    size_t sub = start + 9 + h;
    if (sub >= end) return Unexpected(Errorf("%w: private-stream-1 payload", ErrInvalidNAV));
    uint8_t stream = s[sub];
    // Subpictures use 0x20 to 0x3F; other substreams share this packet type and are passed over.
    if (stream < 0x20 || stream > 0x3F) continue;
    if (int64_t(out.size()) >= packetLimit) return Unexpected(Errorf("%w: SPU packet limit", ErrInvalidNAV));
    // Leaves out the substream byte. With len 100 and h 5, end is start + 106 and sub is start +
    // 14, which leaves 91 bytes.
    size_t payloadLen = end - sub - 1;
    if (bytes + int64_t(payloadLen) > byteLimit) return Unexpected(Errorf("%w: SPU payload limit", ErrInvalidNAV));
    SPUFragment f;
    f.StreamID = stream;
    f.Data.assign(reinterpret_cast<const char*>(s.data() + sub + 1), payloadLen);
    if (s[start + 7] & 0x80) {
      if (h < 5) return Unexpected(Errorf("%w: truncated private-stream-1 PTS", ErrInvalidNAV));
      std::span<const uint8_t> t = s.subspan(start + 9, 5);
      // Joins the 33-bit time from pieces of 3, 15 and 15 bits, dropping the marker bit after
      // each. The bytes 21 00 05 BF 21 give 2 << 15 plus 24464, which is 90000, one second at 90
      // kHz.
      f.PTS = (uint64_t(t[0] & 0x0E) << 29) | (uint64_t(be16(t, 1) >> 1) << 15) | uint64_t(be16(t, 3) >> 1);
      f.HasPTS = true;
    }
    bytes += int64_t(payloadLen);
    out.push_back(std::move(f));
  }
  return out;
}

// Sectors first to last are both included. Any read or parse failure discards the whole scan,
// while reaching MaxSectors only shortens it and sets Truncated.
Result<CellScan> ScanCell(const ReadAtFunc& reader, int64_t size, uint32_t first, uint32_t last,
                          const CellScanOptions& options) {
  if (!reader || size < 0 || last < first) {
    return Unexpected(Errorf("%w: invalid cell source or sector bounds", ErrInvalidNAV));
  }
  int64_t maxSectors = options.MaxSectors == 0 ? kDefaultMaxSectors : options.MaxSectors;
  int64_t maxPackets = options.MaxSPUPackets == 0 ? kDefaultMaxSPUPackets : options.MaxSPUPackets;
  int64_t maxBytes = options.MaxSPUBytes == 0 ? kDefaultMaxSPUBytes : options.MaxSPUBytes;
  if (maxSectors < 0 || maxPackets < 0 || maxBytes < 0) {
    return Unexpected(Errorf("%w: negative cell scan limit", ErrInvalidNAV));
  }
  CellScan scan;
  // Widened before the arithmetic, as a range over all 32-bit sector numbers would wrap to zero.
  int64_t count = int64_t(last) - int64_t(first) + 1;
  if (count > maxSectors) {
    count = maxSectors;
    scan.Truncated = true;
  }
  // Comes after the cut to maxSectors, so only the sectors that will be read must lie inside the
  // source.
  if ((int64_t(first) + count) * int64_t(kSectorSize) > size) {
    return Unexpected(Errorf("%w: cell sector outside menu VOB", ErrInvalidNAV));
  }
  std::array<uint8_t, kSectorSize> buf{};
  int64_t spuBytes = 0;
  for (int64_t i = 0; i < count; ++i) {
    int64_t sector = int64_t(first) + i;
    if (sector > std::numeric_limits<int64_t>::max() / int64_t(kSectorSize)) {
      return Unexpected(Errorf("%w: cell byte offset overflow", ErrInvalidNAV));
    }
    Result<size_t> n = reader(sector * int64_t(kSectorSize), buf);
    if (!n) return Unexpected(Errorf("read DVD menu sector: %w", n.error()));
    // buf is reused, so after a short read its tail would still hold bytes of the sector before.
    if (*n < kSectorSize) return Unexpected(Errorf("%w: truncated menu sector", ErrInvalidNAV));
    if (looksLikeNAVSector(buf)) {
      POMEX_ASSIGN_OR_RETURN(Packet p, ParseNAVSector(buf));
      p.Sector = uint32_t(sector);
      scan.Packets.push_back(std::move(p));
    }
    POMEX_ASSIGN_OR_RETURN(std::vector<SPUFragment> frags, RouteSPUFragments(buf, maxPackets, maxBytes));
    // The router's limits start afresh with each sector; this check and the one on spuBytes hold
    // the totals for the whole cell.
    if (int64_t(scan.Fragments.size() + frags.size()) > maxPackets) {
      return Unexpected(Errorf("%w: SPU packet limit", ErrInvalidNAV));
    }
    for (SPUFragment& f : frags) {
      spuBytes += int64_t(f.Data.size());
      if (spuBytes > maxBytes) return Unexpected(Errorf("%w: SPU payload limit", ErrInvalidNAV));
      scan.Fragments.push_back(std::move(f));
    }
  }
  return scan;
}

}  // namespace pomex::dvdvideo::nav
