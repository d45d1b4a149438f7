/*
 * Finds object audio in two places: the extension behind the substream list of a "dec3" box, and
 * EMDF containers, which are searched for in a frame at each bit position. The container parser
 * walks the payloads within the declared length and gives the two kinds it knows a reader that
 * ends with the payload; their findings gather in one eac3JOCInfo. Standard bed masks are widened
 * to the 17-bit form before they become channel names. The last two functions judge an ac3Info
 * that was filled earlier.
 */
#include "darodirar/analyser/codec/eac3_joc.h"

#include <array>
#include <string_view>

namespace pomex::darodirar::analyser {
namespace {

constexpr uint32_t kEMDFSync = 0x5838;
constexpr uint32_t kEMDFPayloadObjectAudio = 11;
constexpr uint32_t kEMDFPayloadJOC = 14;
constexpr size_t kDec3BoxHeader = 8;

struct jocBedName {
  int bit;
  std::string_view name;
};
// Listed in layout order, which is not bit order.
constexpr std::array<jocBedName, 17> kJOCBedLayoutOrder = {{{0, "L"},     {1, "R"},    {2, "C"},    {3, "LFE"},
                                                            {4, "Ls"},    {5, "Rs"},   {6, "Lrs"},  {7, "Rrs"},
                                                            {14, "Lw"},   {15, "Rw"},  {8, "Lvh"},  {9, "Rvh"},
                                                            {10, "Lts"},  {11, "Rts"}, {12, "Lrh"}, {13, "Rrh"},
                                                            {16, "LFE2"}}};
// Entry i is the number of channels behind bit i of the standard mask. The widths add up to 17,
// the size of the wide mask.
constexpr std::array<int, 10> kJOCStandardBitWidths = {2, 1, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint32_t kJOCLFEMask = 1u << 3;

}  // namespace

// A body that ends after the substream list returns parsed without ok. A set extension flag whose
// index byte is missing returns an empty result, so parsed is false as well.
eac3Dec3Result parseEAC3Dec3Payload(std::span<const uint8_t> body) {
  bytes::BitReader r(body);
  if (static_cast<int64_t>(r.BitsLeft()) < 13) return {};
  uint32_t numInd = 0;
  uint32_t v = 0;
  if (!skipBits(r, 13) || !readBits(r, 3, numInd)) return {};
  // numInd is the number of independent substreams minus one, hence the inclusive bound.
  for (uint32_t i = 0; i <= numInd; ++i) {
    if (!skipBits(r, 2 + 5 + 1 + 1 + 3 + 3 + 1 + 3) || !readBits(r, 4, v)) return {};
    // Dependent substreams add a 9-bit field, otherwise one bit follows, so an entry takes 32 or
    // 24 bits.
    if (!skipBits(r, v != 0 ? 9 : 1)) return {};
  }
  eac3Dec3Result out;
  out.info.parsed = true;
  if (static_cast<int64_t>(r.BitsLeft()) < 8) return out;
  if (!skipBits(r, 7) || !readBits(r, 1, v)) return out;
  if (v == 1) {
    if (!readBits(r, 8, v)) return {};
    out.info.hasJOC = out.info.hasJOCComplex = true;
    out.info.jocComplexity = static_cast<int>(v);
  }
  out.ok = out.info.hasJOC;
  return out;
}

eac3Dec3Result parseEAC3Dec3(std::span<const uint8_t> data) {
  if (data.size() < 2) return {};
  if (data.size() >= kDec3BoxHeader) {
    const uint32_t size = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    const std::string_view type(reinterpret_cast<const char*>(data.data() + 4), 4);
    // All three conditions must hold for a box. Otherwise the whole data is read as a body,
    // including what looked like a header.
    if (size >= kDec3BoxHeader && size <= data.size() && type == "dec3") {
      return parseEAC3Dec3Payload(data.subspan(kDec3BoxHeader, size - kDec3BoxHeader));
    }
  }
  return parseEAC3Dec3Payload(data);
}

// Stops at the first container that parses, even if it holds no object audio; found is then false.
// A failed parse goes on at the next bit, since the sync pattern can turn up by chance.
eac3EMDFResult parseEAC3EMDF(std::span<const uint8_t> frame) {
  eac3EMDFResult out;
  const size_t len = frame.size();
  if (len < 2) return out;
  const int64_t bitLen = static_cast<int64_t>(len) * 8;
  for (size_t i = 0; i + 1 < len; ++i) {
    // Three bytes are enough to take 16 bits at any offset j from 0 to 7. At the end of the frame
    // the third is 0, and the check on start keeps that filler from being matched.
    const uint32_t window = (uint32_t{frame[i]} << 16) | (uint32_t{frame[i + 1]} << 8) | (i + 2 < len ? frame[i + 2] : 0u);
    for (int j = 0; j < 8; ++j) {
      const int64_t start = static_cast<int64_t>(i) * 8 + j;
      if (start + 16 > bitLen) break;
      if (((window >> (8 - j)) & 0xFFFF) != kEMDFSync) continue;
      if (!parseEAC3EMDFAt(frame, start, out.info)) continue;
      const eac3JOCInfo& f = out.info;
      out.found = f.hasJOC || f.hasJOCDyn || f.hasJOCBed || f.hasJOCComplex || f.jocObjects > 0;
      return out;
    }
  }
  return out;
}

// startBit is the first bit of the sync word. The container succeeds on payload id 0 or when its
// declared length is used up.
bool parseEAC3EMDFAt(std::span<const uint8_t> frame, int64_t startBit, eac3JOCInfo& result) {
  bytes::BitReader r(frame, static_cast<uint64_t>(startBit), UINT64_MAX);
  uint32_t length = 0;
  uint32_t v = 0;
  if (!skipBits(r, 16) || !readBits(r, 16, length)) return false;
  // The length is in bytes and counts from behind the length field.
  const uint64_t end = r.Position() + uint64_t{length} * 8;
  if (end > r.End()) return false;
  uint32_t version = 0;
  if (!readBits(r, 2, version)) return false;
  if (version == 3) {
    if (!readVariableBits(r, 2, v)) return false;
    version += v;
  }
  if (version != 0) return false;
  uint32_t keyId = 0;
  if (!readBits(r, 3, keyId)) return false;
  if (keyId == 7 && !readVariableBits(r, 3, v)) return false;
  while (r.Position() < end) {
    uint32_t id = 0;
    if (!readBits(r, 5, id)) return false;
    if (id == 31) {
      if (!readVariableBits(r, 5, v)) return false;
      id += v;
    }
    if (id == 0) return true;
    if (!parseEMDFPayloadConfig(r)) return false;
    uint32_t size = 0;
    if (!readVariableBits(r, 8, size)) return false;
    const uint64_t payloadEnd = r.Position() + uint64_t{size} * 8;
    if (payloadEnd > end) return false;
    // sub moves by itself while r stays at the start of the payload. The skip below therefore
    // lands on the next payload header however much was parsed, and unknown ids are passed over
    // the same way.
    bytes::BitReader sub(frame, r.Position(), payloadEnd);
    if (id == kEMDFPayloadObjectAudio) {
      if (parseEAC3ObjectAudioMetadata(sub, result)) result.hasJOC = true;
    } else if (id == kEMDFPayloadJOC) {
      if (parseEAC3JOCHeader(sub, result)) result.hasJOC = true;
    }
    r.Skip(payloadEnd - r.Position());
  }
  return true;
}

// Keeps no value, since the caller needs just the position behind the configuration. With all
// flags clear it takes six bits.
bool parseEMDFPayloadConfig(bytes::BitReader& r) {
  uint32_t sampleOffset = 0;
  uint32_t v = 0;
  if (!readBits(r, 1, sampleOffset)) return false;
  if (sampleOffset == 1 && !skipBits(r, 12)) return false;
  if (!readBits(r, 1, v)) return false;
  if (v == 1 && !readVariableBits(r, 11, v)) return false;
  if (!readBits(r, 1, v)) return false;
  if (v == 1 && !readVariableBits(r, 2, v)) return false;
  if (!readBits(r, 1, v) || v == 1) return false;  // codec data is not supported
  uint32_t discard = 0;
  if (!readBits(r, 1, discard)) return false;
  if (discard == 1) return true;
  uint32_t frameAligned = 0;
  // Frame alignment is asked for only when there is no sample offset; either of the two brings 7
  // more bits.
  if (sampleOffset == 0) {
    if (!readBits(r, 1, frameAligned)) return false;
    if (frameAligned == 1 && !skipBits(r, 2)) return false;
  }
  if ((sampleOffset == 1 || frameAligned == 1) && !skipBits(r, 7)) return false;
  return true;
}

// True means that version and object count were read. A failed program assignment leaves the bed
// and dynamic fields as they were.
bool parseEAC3ObjectAudioMetadata(bytes::BitReader& r, eac3JOCInfo& result) {
  uint32_t version = 0;
  uint32_t count = 0;
  if (!readBits(r, 2, version)) return false;
  if (version == 3 && !skipBits(r, 3)) return false;
  if (!readBits(r, 5, count)) return false;
  int objects = static_cast<int>(count) + 1;
  if (count == 31) {
    uint32_t more = 0;
    if (!readBits(r, 7, more)) return false;
    // 31 is the escape: further bits of 0 give 32 objects, while 0 to 30 stand for 1 to 31.
    objects = 31 + static_cast<int>(more) + 1;
  }
  const auto pa = parseEAC3ProgramAssignment(r, objects);
  if (pa.ok) {
    result.hasJOCDyn = true;
    result.jocDynObjects = pa.dynamicObjects;
    if (pa.hasBed) {
      auto bed = ac3NonstdBedChannelAssignmentMaskLayout(pa.bedMask);
      if (!bed.layout.empty()) {
        result.hasJOCBed = true;
        result.jocBedCount = static_cast<uint64_t>(bed.count);
        result.jocBedLayout = std::move(bed.layout);
      }
    }
  }
  return true;
}

// bit advances by the width of each entry, set or not, so later entries keep their place. 0x007
// covers widths 2, 1 and 1 and becomes 0x00F.
uint32_t ac3BedChannelAssignmentMaskToNonstd(uint32_t standardMask) {
  uint32_t out = 0;
  int bit = 0;
  for (size_t i = 0; i < kJOCStandardBitWidths.size(); ++i) {
    const int width = kJOCStandardBitWidths[i];
    if (standardMask & (1u << i)) {
      for (int k = 0; k < width; ++k) out |= 1u << (bit + k);
    }
    bit += width;
  }
  return out;
}

eac3ProgramAssignment parseEAC3ProgramAssignment(bytes::BitReader& r, int objectCount) {
  const eac3ProgramAssignment fail;
  uint32_t v = 0;
  if (!readBits(r, 1, v)) return fail;
  if (v == 1) {
    uint32_t lfe = 0;
    if (!readBits(r, 1, lfe)) return fail;
    // The LFE is one of the counted objects, so 10 objects become 9 dynamic ones and an LFE bed.
    if (lfe == 1) return {true, objectCount > 0 ? objectCount - 1 : objectCount, true, kJOCLFEMask};
    return {true, objectCount, false, 0};
  }
  uint32_t content = 0;
  if (!readBits(r, 4, content)) return fail;
  eac3ProgramAssignment out;
  out.ok = true;
  // The content bits are independent of each other, and their sections follow in the order tested
  // here.
  if (content & 1) {
    uint32_t multiple = 0;
    if (!skipBits(r, 1) || !readBits(r, 1, multiple)) return fail;
    uint32_t beds = 1;
    if (multiple == 1) {
      if (!readBits(r, 3, beds)) return fail;
      beds += 2;
    }
    for (uint32_t b = 0; b < beds; ++b) {
      uint32_t lfeOnly = 0;
      if (!readBits(r, 1, lfeOnly)) return fail;
      if (lfeOnly == 1) continue;
      uint32_t standard = 0;
      uint32_t mask = 0;
      if (!readBits(r, 1, standard)) return fail;
      if (standard == 1) {
        if (!readBits(r, 10, mask)) return fail;
        mask = ac3BedChannelAssignmentMaskToNonstd(mask);
      } else if (!readBits(r, 17, mask)) {
        return fail;
      }
      out.hasBed = true;
      // With several beds, the last one that carries a mask is kept.
      out.bedMask = mask;
    }
  }
  if ((content & 2) && !skipBits(r, 3)) return fail;
  if (content & 4) {
    uint32_t n = 0;
    if (!readBits(r, 5, n)) return fail;
    if (n == 31) {
      uint32_t more = 0;
      if (!readBits(r, 7, more)) return fail;
      out.dynamicObjects = 31 + static_cast<int>(more) + 1;
    } else {
      out.dynamicObjects = static_cast<int>(n) + 1;
    }
  }
  if (content & 8) {
    uint32_t size = 0;
    if (!readBits(r, 4, size) || !skipBits(r, size) || !skipBits(r, 8 - (size % 8))) return fail;
  }
  return out;
}

bool parseEAC3JOCHeader(bytes::BitReader& r, eac3JOCInfo& result) {
  uint32_t objects = 0;
  if (!skipBits(r, 3) || !readBits(r, 6, objects)) return false;
  // Six bits hold the count minus one, so 1 to 64 objects.
  result.jocObjects = static_cast<int>(objects) + 1;
  return skipBits(r, 3);
}

// Names come in table order, not bit order, and bits above 16 are ignored.
bedLayoutResult ac3NonstdBedChannelAssignmentMaskLayout(uint32_t mask) {
  bedLayoutResult out;
  for (const jocBedName& entry : kJOCBedLayoutOrder) {
    if (!(mask & (1u << entry.bit))) continue;
    if (!out.layout.empty()) out.layout += ' ';
    out.layout += entry.name;
    ++out.count;
  }
  return out;
}

// A complexity index alone is not enough for true.
bool ac3HasJOCInfo(const ac3Info& info) {
  return info.hasJOC || info.jocObjects > 0 || info.hasJOCDyn || info.hasJOCBed;
}

// A stated index wins. Otherwise the larger object count plus one is used: 12 JOC and 15 dynamic
// objects give 16. Without objects ok stays false.
jocComplexityResult ac3JOCComplexity(const ac3Info& info) {
  if (info.hasJOCComplex) return {info.jocComplexity, true};
  int n = info.jocObjects;
  if (info.hasJOCDyn && info.jocDynObjects > n) n = info.jocDynObjects;
  if (n > 0) return {n + 1, true};
  return {};
}

}  // namespace pomex::darodirar::analyser
