/*
 * Walks the start codes of a buffer in order and folds the headers behind them into one record.
 * The first object layer header sets the picture facts, and its interlace flag, time resolution
 * and sprite mode are kept to read the field order from VOPs that follow it, so a VOP ahead of
 * that header yields no order. Bit reads fall back to 0 at the end of the data, and Overran is
 * checked where such zeros would pass for real values. What no header stated is filled with
 * defaults at the end.
 */
#include "darodirar/analyser/codec/mpeg4_visual.h"

#include <array>
#include <string_view>

#include "darodirar/analyser/codec/mpeg_video_parser.h"

namespace pomex::darodirar::analyser {
namespace {

constexpr uint8_t kMPEG4VisualObjectSequence = 0xB0;
constexpr uint8_t kMPEG4UserData = 0xB2;
constexpr uint8_t kMPEG4VOP = 0xB6;
// Sixteen start codes, 0x20 to 0x2F with both ends included, mark an object layer.
constexpr uint8_t kMPEG4FirstVOL = 0x20;
constexpr uint8_t kMPEG4LastVOL = 0x2F;
// Unlike the codes above, this is compared with the two top bits of the byte after a VOP start
// code.
constexpr uint64_t kMPEG4BVOP = 2;

void mpeg4AppendHexByte(std::string& out, uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[v >> 4];
  out += kHex[v & 15];
}

// Only the ends are trimmed, so blanks inside the text stay. The result still points into the
// caller's buffer and must be copied to outlive it.
std::string_view mpeg4TrimUserData(std::string_view s) {
  auto blank = [](char c) { return c == '\0' || c == '\r' || c == '\n' || c == '\t' || c == ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// fixed_vop_time_increment and vop_time_increment take this many bits.
int mpeg4TimeIncrementBits(uint32_t resolution) {
  // Increments run from 0 to resolution - 1, so the width is that of the largest one: 25 gives
  // bitLength(24) = 5, 30000 gives 15. Resolutions 0 and 1 come out as 0 bits and are raised to 1,
  // because the field is still present.
  const int n = resolution > 0 ? bitLength(resolution - 1) : 0;
  return n < 1 ? 1 : n;
}

}  // namespace

// Counts the shifts needed to reach zero: 24 (binary 11000) gives 5, and 0 gives 0.
int bitLength(uint64_t n) {
  int bits = 0;
  while (n != 0) {
    ++bits;
    n >>= 1;
  }
  return bits;
}

std::string mapMPEG4Chroma(uint64_t chromaFormat) {
  switch (chromaFormat) {
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return {};
  }
}

// An unlisted code gives an empty string. The caller takes that as no profile yet, so a later
// sequence header can still supply one.
std::string mapMPEG4Profile(uint8_t code) {
  switch (code) {
    case 0x01: return "Simple@L1";
    case 0x02: return "Simple@L2";
    case 0x03: return "Simple@L3";
    case 0x04: return "Simple@L4a";
    case 0x05: return "Simple@L5";
    case 0x06: return "Simple@L6";
    case 0x08: return "Simple@L0";
    case 0x09: return "Simple@L0b";
    case 0xF0: return "Advanced Simple@L0";
    case 0xF1: return "Advanced Simple@L1";
    case 0xF2: return "Advanced Simple@L2";
    case 0xF3: return "Advanced Simple@L3";
    case 0xF5: return "Advanced Simple@L5";
    case 0xF7: return "Advanced Simple@L3b";
    default: return {};
  }
}

// Each entry holds the offset of the 00 00 01 prefix and the byte after it, so the payload starts
// at pos + 4. The read of data[at + 3] has no bounds check of its own and relies on the search
// returning only positions with a fourth byte.
std::vector<mpeg4StartCode> findMPEG4StartCodes(std::span<const uint8_t> data) {
  std::vector<mpeg4StartCode> out;
  for (size_t at = nextMPEG2StartCode(data, 0); at < data.size(); at = nextMPEG2StartCode(data, at + 1)) {
    out.push_back({at, data[at + 3]});
  }
  return out;
}

// A zero byte ends the list early and the last value fills the remaining places: 8, 16, 0 becomes
// 08 followed by 63 times 10 in hex. With all 64 values present there is no terminator, and none
// is consumed. The values stay in the order they were read, and the text is 128 digits long.
std::string readMPEG4QuantMatrix(bytes::BitReader& r) {
  std::array<uint8_t, 64> values{};
  size_t n = 0;
  // Used for the whole matrix when the very first byte is zero.
  uint8_t last = 8;
  for (; n < values.size(); ++n) {
    const auto v = static_cast<uint8_t>(r.ReadOr(8, 0));
    if (v == 0) break;
    values[n] = last = v;
  }
  for (size_t k = n; k < values.size(); ++k) values[k] = last;
  std::string out;
  out.reserve(128);
  for (uint8_t v : values) mpeg4AppendHexByte(out, v);
  return out;
}

// Expects the bytes just after the start code. Fields have no offsets of their own, so the reads
// whose results are dropped must stay, in this order and with these widths; removing one would
// shift everything after it.
mpeg4VOLFacts parseMPEG4VOL(std::span<const uint8_t> data) {
  bytes::BitReader r(data);
  mpeg4VOLFacts f;
  r.ReadOr(1, 0);
  r.ReadOr(8, 0);
  // Version 1 holds when the header names none. It decides the width of the sprite field and
  // whether a quarter-sample bit exists.
  uint64_t verid = 1;
  if (r.ReadOr(1, 0) == 1) {
    verid = r.ReadOr(4, 0);
    r.ReadOr(3, 0);
  }
  // Aspect ratio code 15 announces an explicit ratio, whose width and height take 8 bits each.
  if (r.ReadOr(4, 0) == 15) r.ReadOr(16, 0);
  // Without control parameters the layer counts as 4:2:0.
  uint64_t chroma = 1;
  if (r.ReadOr(1, 0) == 1) {
    chroma = r.ReadOr(2, 0);
    r.ReadOr(1, 0);
    if (r.ReadOr(1, 0) == 1) {
      const uint64_t firstRate = r.ReadOr(15, 0);
      r.ReadOr(1, 0);
      const uint64_t latterRate = r.ReadOr(15, 0);
      r.ReadOr(1, 0);
      const uint64_t firstBuffer = r.ReadOr(15, 0);
      r.ReadOr(1, 0);
      const uint64_t latterBuffer = r.ReadOr(3, 0);
      r.ReadOr(11, 0);
      r.ReadOr(1, 0);
      r.ReadOr(15, 0);
      r.ReadOr(1, 0);
      // The rate is split into two 15-bit halves with a marker bit between them, in units of 400
      // bit/s. Halves 0 and 2500 give 1000000 bit/s.
      f.bitRate = static_cast<int64_t>((firstRate * 32768 + latterRate) * 400);
      // Here the low part has only 3 bits, hence the factor 8, and the unit is 16384 bits, or 2048
      // bytes. Parts 10 and 0 give 80 * 2048 = 163840 bytes.
      f.bufferSize = static_cast<int64_t>((firstBuffer * 8 + latterBuffer) * 2048);
    }
  }
  r.ReadOr(2, 0);
  r.ReadOr(1, 0);
  f.timeIncrementResolution = static_cast<uint32_t>(r.ReadOr(16, 0));
  r.ReadOr(1, 0);
  // The fixed increment has a width that depends on the resolution just read, so the resolution
  // must be known first.
  if (r.ReadOr(1, 0) == 1) r.ReadOr(static_cast<unsigned>(mpeg4TimeIncrementBits(f.timeIncrementResolution)), 0);
  r.ReadOr(1, 0);
  r.ReadOr(13, 0);
  r.ReadOr(1, 0);
  r.ReadOr(13, 0);
  r.ReadOr(1, 0);
  f.interlaced = r.ReadOr(1, 0) == 1;
  r.ReadOr(1, 0);
  f.spriteEnable = static_cast<uint32_t>(r.ReadOr(static_cast<unsigned>(verid == 1 ? 1 : 2), 0));
  // Mode 1, a static sprite, carries four 13-bit size and position values, each with a marker bit.
  // Mode 2, global motion compensation, goes straight to the warping parameters below.
  if (f.spriteEnable == 1) {
    for (int i = 0; i < 4; ++i) {
      r.ReadOr(13, 0);
      r.ReadOr(1, 0);
    }
  }
  if (f.spriteEnable == 1 || f.spriteEnable == 2) {
    r.ReadOr(6, 0);
    r.ReadOr(2, 0);
    r.ReadOr(1, 0);
  }
  if (f.spriteEnable == 1) r.ReadOr(1, 0);
  if (r.ReadOr(1, 0) == 1) {
    r.ReadOr(4, 0);
    r.ReadOr(4, 0);
  }
  const bool quantType = r.ReadOr(1, 0) == 1;
  bool loadIntra = false;
  bool loadNonIntra = false;
  std::string intra;
  std::string nonIntra;
  if (quantType) {
    loadIntra = r.ReadOr(1, 0) == 1;
    if (loadIntra) intra = readMPEG4QuantMatrix(r);
    loadNonIntra = r.ReadOr(1, 0) == 1;
    if (loadNonIntra) nonIntra = readMPEG4QuantMatrix(r);
    // A matrix cut by the end of the data would read as its last value repeated.
    if (r.Overran()) {
      // loadIntra is left as it was, so a cut intra matrix still reports "Custom", but without
      // data.
      intra.clear();
      nonIntra.clear();
      loadNonIntra = false;
    }
  }
  if (verid != 1) f.qpel = r.ReadOr(1, 0) == 1;
  f.chroma = mapMPEG4Chroma(chroma);
  if (loadIntra || loadNonIntra) {
    f.matrix = "Custom";
  } else {
    f.matrix = quantType ? "Default (MPEG)" : "Default (H.263)";
  }
  if (loadIntra) f.matrixData = loadNonIntra ? intra + " / " + nonIntra : intra;
  return f;
}

// Reads a VOP header up to its top-field-first bit. That bit exists only in interlaced layers, so
// the caller must check this first and pass the resolution and sprite mode of the same layer,
// since both change the bit positions.
mpeg4FieldOrder parseMPEG4VOPTopFieldFirst(std::span<const uint8_t> data, uint32_t resolution, uint32_t spriteEnable) {
  if (data.empty() || resolution == 0) return {};
  bytes::BitReader r(data);
  const uint64_t type = r.ReadOr(2, 0);
  // modulo_time_base: ones up to a zero; the end of data reads as 0 and stops it.
  while (r.ReadOr(1, 0) == 1) {
  }
  r.ReadOr(1, 0);
  r.ReadOr(static_cast<unsigned>(mpeg4TimeIncrementBits(resolution)), 0);
  r.ReadOr(1, 0);
  // A VOP that is not coded ends here and carries no field order.
  if (r.ReadOr(1, 0) == 0) return {};
  // The rounding bit is present only in P-VOPs (1) and in sprite VOPs (3) under global motion
  // compensation.
  if (type == 1 || (type == 3 && spriteEnable == 2)) r.ReadOr(1, 0);
  r.ReadOr(3, 0);
  const bool topFieldFirst = r.ReadOr(1, 0) == 1;
  // Values read past the end are no field order.
  if (r.Overran()) return {};
  return {topFieldFirst, true};
}

mpeg4VisualInfo parseMPEG4Visual(std::span<const uint8_t> buffer) {
  mpeg4VisualInfo info;
  const auto codes = findMPEG4StartCodes(buffer);
  bool volSeen = false;
  mpeg4VOLFacts vol;
  // Length of the current row of consecutive B-VOPs; BVOPCount keeps the longest.
  int run = 0;
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t p = codes[k].pos + 4;
    // A start code at the very end has no payload byte, and the branches below read buffer[p]
    // unchecked.
    if (p >= buffer.size()) continue;
    const uint8_t code = codes[k].code;
    if (code == kMPEG4VisualObjectSequence) {
      if (info.Profile.empty()) info.Profile = mapMPEG4Profile(buffer[p]);
    } else if (code == kMPEG4UserData) {
      const size_t end = k + 1 < codes.size() ? codes[k + 1].pos : buffer.size();
      const std::string_view text = mpeg4TrimUserData(
          std::string_view(reinterpret_cast<const char*>(buffer.data() + p), end > p ? end - p : 0));
      if (!text.empty()) {
        // The last non-empty user data wins, whereas the profile and layer facts come from the
        // first usable header.
        info.WritingLibrary = std::string(text);
        // A DivX tag ending in "p", such as "DivX503b1393p", marks packed B-frames. Later user
        // data does not reset the flag.
        if (text.size() >= 4 && text.starts_with("DivX") && text.back() == 'p') info.PackedBitstream = true;
      }
    } else if (code >= kMPEG4FirstVOL && code <= kMPEG4LastVOL) {
      if (volSeen) continue;
      volSeen = true;
      vol = parseMPEG4VOL(buffer.subspan(p));
      if (!vol.chroma.empty()) {
        info.ChromaSubsampling = vol.chroma;
        info.ColorSpace = "YUV";
      }
      info.BitDepth = "8 bits";
      info.ScanType = vol.interlaced ? "Interlaced" : "Progressive";
      info.GMC = vol.spriteEnable != 0 ? "1 warppoint" : "No warppoints";
      info.Matrix = vol.matrix;
      info.MatrixData = vol.matrixData;
      info.QPel = vol.qpel;
      if (vol.bitRate > 0 && info.BitRateNominal == 0) info.BitRateNominal = vol.bitRate;
      if (vol.bufferSize > 0 && info.BufferSize == 0) info.BufferSize = vol.bufferSize;
    } else if (code == kMPEG4VOP) {
      // The first VOP that yields an order settles it. One that is not coded or is cut short
      // leaves ScanOrder empty, so the next is tried.
      if (volSeen && vol.interlaced && vol.timeIncrementResolution > 0 && info.ScanOrder.empty()) {
        const auto order = parseMPEG4VOPTopFieldFirst(buffer.subspan(p), vol.timeIncrementResolution, vol.spriteEnable);
        if (order.ok) info.ScanOrder = order.topFieldFirst ? "TFF" : "BFF";
      }
      // The coding type is the top two bits of the first payload byte. The types I B B P B give
      // runs of 2 and 1, so BVOPCount ends at 2.
      if ((buffer[p] >> 6) == kMPEG4BVOP) {
        ++run;
        if (run > info.BVOPCount) info.BVOPCount = run;
      } else {
        run = 0;
      }
    }
  }
  // From here on BVOP and QPel hold a value even if the buffer had no headers, while the profile,
  // scan order and writing library may remain empty.
  if (!info.BVOP) info.BVOP = info.BVOPCount > 0;
  if (!info.QPel) info.QPel = false;
  if (info.GMC.empty()) info.GMC = "No warppoints";
  if (info.Matrix.empty()) info.Matrix = "Default (H.263)";
  if (info.ChromaSubsampling.empty()) {
    info.ChromaSubsampling = "4:2:0";
    info.ColorSpace = "YUV";
  }
  if (info.BitDepth.empty()) info.BitDepth = "8 bits";
  if (info.ScanType.empty()) info.ScanType = "Progressive";
  return info;
}

}  // namespace pomex::darodirar::analyser
