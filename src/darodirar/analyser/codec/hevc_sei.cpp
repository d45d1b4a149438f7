/*
 * Collects HDR and time code facts from HEVC SEI messages into one hevcHDRInfo. parseHEVCSampleHDR
 * splits a sample into NAL units, either by length prefix or by start code; parseHEVCNAL keeps the
 * SEI units and strips them to RBSP, and parseHEVCSEI hands each payload to the parser for its
 * type. The info is shared by all these calls and adds up over units, so some parsers keep a value
 * that is already set. Cut or damaged input ends the scan or skips the message, and what was
 * gathered before stays.
 */
#include "darodirar/analyser/codec/hevc_sei.h"

#include <array>
#include <vector>

#include "base/format.h"
#include "darodirar/analyser/codec/bit_reader.h"
#include "darodirar/analyser/codec/sei_messages.h"
#include "darodirar/analyser/codec/x265_settings.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint8_t kHEVCPrefixSEI = 39;
constexpr uint8_t kHEVCSuffixSEI = 40;
constexpr size_t kHEVCSEIHeaderBytes = 2;
// Mastering display coordinates are in units of 0.00002; luminances in 0.0001 cd/m².
constexpr double kChromaticityUnits = 50000;
constexpr double kLuminanceUnits = 10000;

struct masteringDisplayRow {
  int code;
  std::array<uint16_t, 6> primaries;  // green x, y, blue x, y, red x, y
  uint16_t white_x;
  uint16_t white_y;
};
// Rows are tried in order. Rows 11 and 12 have the same primaries, so only the white point tells
// them apart. As an example of the units, 15000 / 50000 is a green x of 0.30.
constexpr std::array<masteringDisplayRow, 4> kMasteringDisplays = {{
    {1, {15000, 30000, 7500, 3000, 32000, 16500}, 15635, 16450},
    {9, {8500, 39850, 6550, 2300, 35400, 14600}, 15635, 16450},
    {11, {13250, 34500, 7500, 3000, 34000, 16000}, 15700, 17550},
    {12, {13250, 34500, 7500, 3000, 34000, 16000}, 15635, 16450},
}};

std::string masteringDisplayPrimariesLabel(int code) {
  switch (code) {
    case 1: return "BT.709";
    case 9: return "BT.2020";
    case 11:
    case 12: return "Display P3";
    // The empty label makes parseMasteringDisplayColourVolume write out the coordinates instead.
    default: return {};
  }
}

// Does no bounds check: the caller must have made sure that off + n bytes are there.
uint64_t hevcSEIBigEndian(std::span<const uint8_t> p, size_t off, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[off + i];
  return v;
}

// A big-endian field of n bytes at off; 0 when the payload does not hold it whole.
uint64_t hevcSEIField(std::span<const uint8_t> p, size_t off, size_t n) {
  return p.size() >= off + n ? hevcSEIBigEndian(p, off, n) : 0;
}

// Skips the optional luminance matrix of the HDR10+ syntax.
void skipHDR10PlusPeakMatrix(bitReader& br) {
  if (br.readBitsValue(1) != 1) return;
  const uint64_t rows = br.readBitsValue(5);
  const uint64_t cols = br.readBitsValue(5);
  if (rows == kBitReaderEnd || cols == kBitReaderEnd) return;
  // Both sizes are 5-bit, so at most 31 * 31 = 961 entries are skipped, fewer when the data runs
  // out.
  for (uint64_t i = 0; i < rows * cols && !br.exhausted(); ++i) br.readBitsValue(4);
}

// begin is the first zero of the code, where the unit before it ends; after is the first byte of
// the next unit. Both are -1 when there is none.
struct hevcStartCode {
  int64_t begin = -1;
  int64_t after = -1;
};
// A start code is searched while three bytes remain.
hevcStartCode hevcStartCodeAt(std::span<const uint8_t> data, int64_t offset) {
  const int64_t size = static_cast<int64_t>(data.size());
  for (int64_t i = offset < 0 ? 0 : offset; i + 3 <= size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0) continue;
    if (data[i + 2] == 1) return {i, i + 3};
    // A four-byte code is matched at its first zero, so the extra zero is not counted as part of
    // the unit before it.
    if (i + 4 <= size && data[i + 2] == 0 && data[i + 3] == 1) return {i, i + 4};
  }
  return {};
}

}  // namespace

// values holds x, y pairs for green, blue, red and then white. The result is the code of the first
// matching row, or 0. The white point is compared first and must match in place, even when the
// primaries may come in any order.
int masteringDisplayPrimariesCode(const std::array<uint16_t, 8>& values, const masteringMatchOptions& options) {
  // The first order is the identity, so limiting the loop to one entry demands the table's own
  // order.
  static constexpr std::array<std::array<size_t, 3>, 6> kOrders = {
      {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
  const size_t orders = options.anyPrimariesOrder ? kOrders.size() : 1;
  auto within = [&](uint16_t a, uint16_t b) {
    const int d = static_cast<int>(a) - static_cast<int>(b);
    return d <= options.tolerance && d >= -options.tolerance;
  };
  for (const masteringDisplayRow& row : kMasteringDisplays) {
    if (!within(row.white_x, values[6]) || !within(row.white_y, values[7])) continue;
    for (size_t o = 0; o < orders; ++o) {
      bool match = true;
      for (size_t k = 0; k < 3 && match; ++k) {
        // Each primary takes two slots, x then y: primary 2 starts at index 4.
        const size_t at = kOrders[o][k] * 2;
        match = within(row.primaries[k * 2], values[at]) && within(row.primaries[k * 2 + 1], values[at + 1]);
      }
      if (match) return row.code;
    }
  }
  return 0;
}

std::string masteringDisplayPrimariesName(uint16_t green_x, uint16_t green_y, uint16_t blue_x, uint16_t blue_y,
                                          uint16_t red_x, uint16_t red_y, uint16_t white_x, uint16_t white_y) {
  return masteringDisplayPrimariesLabel(
      masteringDisplayPrimariesCode({green_x, green_y, blue_x, blue_y, red_x, red_y, white_x, white_y}));
}

masteringDisplayColourVolume readMasteringDisplayColourVolume(std::span<const uint8_t> p) {
  // Eight 16-bit coordinates fill bytes 0 to 15, and the two 32-bit luminances follow, so a full
  // payload has at least 24 bytes.
  constexpr size_t kLuminanceAt = 16;
  masteringDisplayColourVolume m;
  for (size_t i = 0; i < m.primaries.size(); ++i) m.primaries[i] = static_cast<uint16_t>(hevcSEIField(p, i * 2, 2));
  m.maxLuminance = static_cast<uint32_t>(hevcSEIField(p, kLuminanceAt, 4));
  m.minLuminance = static_cast<uint32_t>(hevcSEIField(p, kLuminanceAt + 4, 4));
  // Fields missing from a short payload read as 0; this flag tells them from stored zeros.
  m.complete = p.size() >= kLuminanceAt + 8;
  return m;
}

contentLightLevel readContentLightLevel(std::span<const uint8_t> p) {
  return {static_cast<uint16_t>(hevcSEIField(p, 0, 2)), static_cast<uint16_t>(hevcSEIField(p, 2, 2)), p.size() >= 4};
}

hdr10PlusHead hdr10PlusWindows(std::span<const uint8_t> p) {
  static constexpr std::array<uint8_t, 6> kHDR10PlusHeader = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
  constexpr size_t kVersionAt = kHDR10PlusHeader.size();
  // At least one byte must follow the fixed header, since the version is read from there.
  if (p.size() <= kVersionAt || !std::equal(kHDR10PlusHeader.begin(), kHDR10PlusHeader.end(), p.begin())) return {};
  // The window count is the top two bits of the byte after the version, and 0 when that byte is
  // missing; the head is still ok.
  const uint8_t windows = p.size() > kVersionAt + 1 ? static_cast<uint8_t>(p[kVersionAt + 1] >> 6) : 0;
  return {p[kVersionAt], windows, true};
}

// 0 stands for a size that cannot be read as well as for a stored zero; the length-prefixed walk
// stops on either.
uint64_t readNALSize(std::span<const uint8_t> data, size_t offset, int64_t size) {
  if (size < 1 || size > 4 || offset > data.size() || data.size() - offset < static_cast<size_t>(size)) return 0;
  return hevcSEIBigEndian(data, offset, static_cast<size_t>(size));
}

int64_t findAnnexBStart(std::span<const uint8_t> data, int64_t offset) { return hevcStartCodeAt(data, offset).after; }

void parseHEVCSampleHDR(std::span<const uint8_t> sample, int64_t nal_length_size, hevcHDRInfo* info) {
  if (sample.empty() || info == nullptr) return;
  // Any length size outside 1 to 4 means start codes; parseHEVCAnnexBMeta passes 0 for this.
  if (nal_length_size >= 1 && nal_length_size <= 4) {
    parseHEVCNALUnitsLengthPrefixed(sample, nal_length_size, info);
  } else {
    parseHEVCNALUnitsAnnexB(sample, info);
  }
}

void parseHEVCNALUnitsLengthPrefixed(std::span<const uint8_t> data, int64_t nal_length_size, hevcHDRInfo* info) {
  if (info == nullptr || nal_length_size < 1 || nal_length_size > 4) return;
  const size_t width = static_cast<size_t>(nal_length_size);
  size_t off = 0;
  while (data.size() - off >= width) {
    const uint64_t len = readNALSize(data, off, nal_length_size);
    if (len == 0) return;
    off += width;
    // A unit that runs past the sample is dropped, and nothing after it can be located.
    if (len > data.size() - off) return;
    parseHEVCNAL(data.subspan(off, static_cast<size_t>(len)), info);
    off += static_cast<size_t>(len);
    // Asked after each unit, so the rest of the sample is left unread once the info reports it is
    // done.
    if (info->sampleScanDone()) return;
  }
}

void parseHEVCNALUnitsAnnexB(std::span<const uint8_t> data, hevcHDRInfo* info) {
  if (info == nullptr) return;
  int64_t start = findAnnexBStart(data, 0);
  while (start >= 0) {
    const hevcStartCode next = hevcStartCodeAt(data, start + 3);
    // The last unit has no start code behind it and runs to the end of the data.
    const int64_t end = next.begin < 0 ? static_cast<int64_t>(data.size()) : next.begin;
    if (end > start) parseHEVCNAL(data.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start)), info);
    if (info->sampleScanDone() || next.after < 0) return;
    start = next.after;
  }
}

void parseHEVCNAL(std::span<const uint8_t> nal, hevcHDRInfo* info) {
  if (info == nullptr || nal.size() < kHEVCSEIHeaderBytes) return;
  const uint8_t type = (nal[0] >> 1) & 0x3F;
  if (type != kHEVCPrefixSEI && type != kHEVCSuffixSEI) return;
  // Message sizes count RBSP bytes, so the conversion has to come before the messages are split.
  const std::vector<uint8_t> rbsp = nalToRBSPWithHeader(nal, kHEVCSEIHeaderBytes);
  parseHEVCSEI(rbsp, info);
}

void parseHEVCSEI(std::span<const uint8_t> rbsp, hevcHDRInfo* info) {
  if (info == nullptr) return;
  forEachSEIMessage(rbsp, [&](uint64_t type, std::span<const uint8_t> payload) {
    switch (type) {
      case kSEIUserDataRegistered: parseHEVCUserDataRegistered(payload, info); break;
      case 5: parseHEVCUserDataUnregistered(payload, info); break;
      case 136: parseHEVCTimeCode(payload, info); break;
      case kSEIMasteringDisplayColourVolume: parseMasteringDisplayColourVolume(payload, info); break;
      case kSEIContentLightLevel: parseContentLightLevel(payload, info); break;
      default: break;
    }
    return true;
  });
}

void parseMasteringDisplayColourVolume(std::span<const uint8_t> p, hevcHDRInfo* info) {
  if (info == nullptr) return;
  const masteringDisplayColourVolume m = readMasteringDisplayColourVolume(p);
  // An incomplete payload changes nothing in info.
  if (!m.complete) return;
  // A label already set is kept, while the luminances below are replaced by each complete message.
  if (info->masteringPrimaries.empty()) {
    info->masteringPrimaries = masteringDisplayPrimariesLabel(masteringDisplayPrimariesCode(m.primaries));
    if (info->masteringPrimaries.empty()) {
      // The stored order is green, blue, red, so red is at indices 4 and 5. A value of 13250
      // prints as 0.265000.
      auto c = [&](size_t i) { return m.primaries[i] / kChromaticityUnits; };
      info->masteringPrimaries =
          Sprintf("R: x=%.6f y=%.6f, G: x=%.6f y=%.6f, B: x=%.6f y=%.6f, White point: x=%.6f y=%.6f", c(4), c(5), c(0),
                  c(1), c(2), c(3), c(6), c(7));
    }
  }
  // A stored 10000000 becomes 1000 cd/m².
  info->masteringLuminanceMax = static_cast<double>(m.maxLuminance) / kLuminanceUnits;
  info->masteringLuminanceMin = static_cast<double>(m.minLuminance) / kLuminanceUnits;
  info->hasMastering = true;
}

void parseContentLightLevel(std::span<const uint8_t> p, hevcHDRInfo* info) {
  if (info == nullptr) return;
  const contentLightLevel c = readContentLightLevel(p);
  if (!c.complete) return;
  // Zero means not known yet. Each value is filled on its own, so a later message can supply the
  // one still missing.
  if (info->maxCLL == 0) info->maxCLL = c.maxCLL;
  if (info->maxFALL == 0) info->maxFALL = c.maxFALL;
}

void parseHEVCUserDataRegistered(std::span<const uint8_t> p, hevcHDRInfo* info) {
  constexpr size_t kHeaderBytes = 6;
  if (info == nullptr || !hdr10PlusWindows(p).ok) return;
  // The ok check guarantees a seventh byte, so the span passed on is not empty and starts at the
  // version.
  parseHDR10Plus(p.subspan(kHeaderBytes), info);
}

// The tone mapping flags lie behind blocks of variable length, so everything before them is read
// and thrown away. Each width must match the syntax: one wrong skip shifts all later bits and
// makes the flag meaningless.
void parseHDR10Plus(std::span<const uint8_t> p, hevcHDRInfo* info) {
  if (info == nullptr || p.empty()) return;
  // Set before the walk, so a payload cut further on still counts as HDR10+ with its version.
  info->hdr10Plus = true;
  info->hdr10PlusVersion = p[0];
  info->hdr10PlusToneMapping = false;
  bitReader br(p.subspan(1));
  uint64_t windows = br.readBitsValue(2);
  if (windows == kBitReaderEnd) windows = 0;
  // Starts at 1 because the first window has no geometry in the message. Each further one takes 96
  // + 8 + 48 + 1 = 153 bits.
  for (uint64_t w = 1; w < windows; ++w) {
    for (int i = 0; i < 6; ++i) br.readBitsValue(16);  // corners and ellipse centre
    br.readBitsValue(8);                                // rotation_angle
    for (int i = 0; i < 3; ++i) br.readBitsValue(16);   // ellipse axes
    br.readBitsValue(1);                                // overlap_process_option
  }
  br.readBitsValue(27);  // targeted_system_display_maximum_luminance
  skipHDR10PlusPeakMatrix(br);
  for (uint64_t w = 0; w < windows; ++w) {
    for (int i = 0; i < 4; ++i) br.readBitsValue(17);  // maxscl and average_maxrgb
    const uint64_t percentiles = br.readBitsValue(4);
    // The count is 4-bit, so at most 15 pairs of 24 bits each; exhausted() ends the loop when the
    // data runs out first.
    for (uint64_t i = 0; i < percentiles && !br.exhausted(); ++i) {
      br.readBitsValue(7);
      br.readBitsValue(17);
    }
    br.readBitsValue(10);  // fraction_bright_pixels
  }
  skipHDR10PlusPeakMatrix(br);
  for (uint64_t w = 0; w < windows; ++w) {
    // One window with a curve is enough to set the flag. The others are still read to stay in
    // step.
    if (br.readBitsValue(1) != 1) continue;
    info->hdr10PlusToneMapping = true;
    br.readBitsValue(12);
    br.readBitsValue(12);
    const uint64_t anchors = br.readBitsValue(4);
    for (uint64_t i = 0; i < anchors && !br.exhausted(); ++i) br.readBitsValue(10);
  }
  if (br.readBitsValue(1) == 1) br.readBitsValue(6);  // color_saturation_weight
}

void parseHEVCTimeCode(std::span<const uint8_t> p, hevcHDRInfo* info) {
  constexpr uint64_t kDropFrameCounting = 4;
  constexpr uint64_t kMaxMinuteOrSecond = 59;
  // The first time code found is kept; later messages are ignored.
  if (info == nullptr || p.empty() || !info->timeCode.empty()) return;
  bitReader br(p);
  // Returns false when the data ends. Every caller then gives up at once, so a cut message leaves
  // no time code.
  auto read = [&](uint8_t bits, uint64_t& out) {
    out = br.readBitsValue(bits);
    return out != kBitReaderEnd;
  };
  uint64_t count = 0, v = 0;
  // The 2-bit count allows up to three timestamps, and the first usable one is taken.
  if (!read(2, count) || count == 0) return;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t flag = 0;
    if (!read(1, flag)) return;
    if (flag == 0) continue;
    uint64_t counting_type = 0, full = 0, frames = 0, seconds = 0, minutes = 0, hours = 0;
    bool has_hours = false;
    // The operands run in bitstream order and must not be rearranged; v takes the bits that are
    // not needed.
    if (!read(1, v) || !read(5, counting_type) || !read(1, full) || !read(1, v) || !read(1, v) || !read(9, frames)) {
      return;
    }
    // A full timestamp has all three parts without flags. Otherwise a flag precedes each part, and
    // minutes can follow only seconds, hours only minutes.
    if (full == 1) {
      if (!read(6, seconds) || !read(6, minutes) || !read(5, hours)) return;
      has_hours = true;
    } else {
      if (!read(1, flag)) return;
      if (flag == 1) {
        if (!read(6, seconds) || !read(1, flag)) return;
        if (flag == 1) {
          if (!read(6, minutes) || !read(1, flag)) return;
          if (flag == 1) {
            if (!read(5, hours)) return;
            has_hours = true;
          }
        }
      }
    }
    // Without hours, or with 60 or more in seconds or minutes, the entry is passed over and the
    // next one tried.
    if (has_hours && seconds <= kMaxMinuteOrSecond && minutes <= kMaxMinuteOrSecond) {
      info->timeCode = Sprintf("%02d:%02d:%02d%s%02d", hours, minutes, seconds,
                               counting_type == kDropFrameCounting ? ";" : ":", frames);
      return;
    }
    uint64_t offset_length = 0;
    if (!read(5, offset_length)) return;
    // The offset is not used but has to be consumed, or the next timestamp would start at the
    // wrong bit. Its length is at most 31 bits.
    if (offset_length != 0 && !read(static_cast<uint8_t>(offset_length), v)) return;
  }
}

}  // namespace pomex::darodirar::analyser
