/*
 * Unpacks the extra bytes of an extensible wave header and turns format tags and channel masks
 * into report texts. parseWaveExtensible accepts a GUID only when it carries a plain format tag;
 * that tag can then go to waveFormatName and the mask to the two channel functions. Both of those
 * walk kSpeakers, where the index of an entry is its mask bit number, so entries must not be
 * reordered.
 */
#include "darodirar/analyser/codec/wave_format.h"

#include <array>
#include <vector>

#include "base/format.h"

namespace pomex::darodirar::analyser {

namespace wavefmt {

// Every tag-carrying GUID ends in these ten bytes; the first four hold the tag.
constexpr std::array<uint8_t, 12> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38};
constexpr uint8_t kGuidLast[] = {0x9B, 0x71};

// Little-endian read of n bytes at offset at. n may be at most 4, and the caller must have checked
// that b is long enough.
uint32_t le(std::span<const uint8_t> b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

struct speaker {
  const char* layout;
  int group;  // 0 front, 1 side, 2 back, 3 LFE, 4 top
  const char* position;
};

// Channel mask bits in order.
constexpr std::array<speaker, 18> kSpeakers = {{
    {"L", 0, "L"},
    {"R", 0, "R"},
    {"C", 0, "C"},
    {"LFE", 3, "LFE"},
    {"Lb", 2, "L"},
    {"Rb", 2, "R"},
    {"Lc", 0, "Lc"},
    {"Rc", 0, "Rc"},
    {"Cb", 2, "C"},
    {"Ls", 1, "L"},
    {"Rs", 1, "R"},
    {"Tc", 4, "C"},
    {"Tfl", 4, "FL"},
    {"Tfc", 4, "FC"},
    {"Tfr", 4, "FR"},
    {"Tbl", 4, "BL"},
    {"Tbc", 4, "BC"},
    {"Tbr", 4, "BR"},
}};

}  // namespace wavefmt

std::optional<waveExtensible> parseWaveExtensible(std::span<const uint8_t> extra) {
  using namespace wavefmt;
  // Valid bits take bytes 0-1, the mask 2-5 and the GUID 6-21, hence 22 bytes.
  if (extra.size() < 22) return std::nullopt;
  const std::span<const uint8_t> guid = extra.subspan(6, 16);
  // Bytes 2-3 of the first field are zero for every tag; then the fixed tail.
  for (size_t i = 2; i < 14; ++i) {
    if (guid[i] != kGuidTail[i - 2]) return std::nullopt;
  }
  if (guid[14] != kGuidLast[0] || guid[15] != kGuidLast[1]) return std::nullopt;
  waveExtensible out;
  out.validBits = static_cast<uint16_t>(le(extra, 0, 2));
  out.channelMask = le(extra, 2, 4);
  out.subFormat = static_cast<uint16_t>(le(guid, 0, 2));
  // The first three GUID fields are stored little-endian; the last eight bytes print in stored
  // order.
  out.guid = Sprintf("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", le(guid, 0, 4), le(guid, 4, 2), le(guid, 6, 2),
                     guid[8], guid[9], guid[10], guid[11], guid[12], guid[13], guid[14], guid[15]);
  return out;
}

std::string_view waveFormatName(uint16_t tag) {
  switch (tag) {
    case kWaveTagPCM:
    case kWaveTagFloat:
      return "PCM";
    case 0x0050:
    case 0x0055:
      return "MPEG Audio";
    case 0x00FF:
      return "AAC";
    case 0x2000:
      return "AC-3";
    case 0x2001:
      return "DTS";
    default:
      return {};
  }
}

std::string waveChannelLayout(uint32_t mask) {
  using namespace wavefmt;
  std::string out;
  for (size_t i = 0; i < kSpeakers.size(); ++i) {
    // Mask bits above the table's 18 are never looked at.
    if ((mask & (1u << i)) == 0) continue;
    if (!out.empty()) out += ' ';
    out += kSpeakers[i].layout;
  }
  return out;
}

std::string waveChannelPositions(uint32_t mask) {
  using namespace wavefmt;
  // Indexed by group number. LFE has no prefix because its position text already names it.
  static constexpr const char* kGroups[] = {"Front: ", "Side: ", "Back: ", "", "Top: "};
  // Front and back read left, centre, right.
  auto ordered = [](int group) {
    std::vector<size_t> bits;
    for (size_t i = 0; i < kSpeakers.size(); ++i) {
      if (kSpeakers[i].group == group) bits.push_back(i);
    }
    if (group == 0) bits = {0, 6, 2, 7, 1};
    if (group == 2) bits = {4, 8, 5};
    return bits;
  };
  std::string out;
  // LFE (group 3) goes last: mask 0x60F sets bits 0-3, 9 and 10 and gives "Front: L C R, Side: L
  // R, LFE".
  for (int group : {0, 1, 2, 4, 3}) {
    std::string names;
    for (size_t i : ordered(group)) {
      if ((mask & (1u << i)) == 0) continue;
      if (!names.empty()) names += ' ';
      names += kSpeakers[i].position;
    }
    if (names.empty()) continue;
    if (!out.empty()) out += ", ";
    out += kGroups[group] + names;
  }
  return out;
}

}  // namespace pomex::darodirar::analyser
