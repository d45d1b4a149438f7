// Uncompressed audio entries: the QuickTime ones (sowt, twos, raw , in24, in32, fl32, fl64 in
// sound descriptions of version 0 and 1, lpcm in version 2) and the ISO ones (ipcm, fpcm with
// their pcmC box). The type names the sample layout; where it leaves the byte order open, the
// entry's enda box (in24, in32, fl32, fl64) or its flags (lpcm) or pcmC (ipcm, fpcm) settle it.
#include <bit>
#include <cstdint>
#include <string_view>

#include "base/format.h"
#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_entry_boxes.h"
#include "darodirar/analyser/container/mp4/mp4_sample_entry.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/field_lists.h"

namespace pomex::darodirar::analyser {

namespace {

// Sound description versions: 1 adds four 32-bit packet fields, 2 replaces the fixed fields.
constexpr size_t kMP4SoundV1Size = 52;
constexpr size_t kMP4SoundV2Size = 72;
// lpcm formatSpecificFlags.
constexpr uint32_t kLPCMFloat = 1;
constexpr uint32_t kLPCMBigEndian = 2;
constexpr uint32_t kLPCMSigned = 4;
// pcmC format_flags: bit 0 set for little-endian samples.
constexpr uint8_t kPCMCLittleEndian = 1;
// Sanity bounds: a damaged entry gives no depth or rate rather than a wild one.
constexpr uint32_t kMP4PCMMaxBits = 64;
constexpr double kMP4PCMMaxRate = 1 << 24;

enum class mp4PCMKind { signedInt, unsignedInt, floating };

struct mp4PCMLayout {
  uint32_t bits = 0;
  uint32_t channels = 0;
  double rate = 0;
  mp4PCMKind kind = mp4PCMKind::signedInt;
  std::string_view endianness;  // empty when one byte per sample or unknown
};

// The fixed depth of the types that carry one; 0 where the entry's own field says it.
uint32_t mp4PCMTypeBits(std::string_view type) {
  if (type == "in24") return 24;
  if (type == "in32" || type == "fl32") return 32;
  if (type == "fl64") return 64;
  if (type == "raw ") return 8;
  return 0;
}

// enda: a 16-bit flag, non-zero for little-endian samples.
bool mp4EndaLittle(std::span<const uint8_t> entry) {
  const auto enda = findMP4BoxByName(entry, "enda");
  if (!enda || enda->empty()) return false;
  for (const uint8_t b : *enda) {
    if (b != 0) return true;
  }
  return false;
}

mp4PCMLayout mp4ReadPCMLayout(std::span<const uint8_t> entry, std::string_view type) {
  mp4PCMLayout out;
  const uint16_t version = mp4U16(entry, 16);
  if (type == "lpcm" && version == 2 && entry.size() >= kMP4SoundV2Size) {
    out.rate = std::bit_cast<double>(mp4U64(entry, 40));
    out.channels = mp4U32(entry, 48);
    out.bits = mp4U32(entry, 56);
    const uint32_t flags = mp4U32(entry, 60);
    out.kind = (flags & kLPCMFloat) != 0    ? mp4PCMKind::floating
               : (flags & kLPCMSigned) != 0 ? mp4PCMKind::signedInt
                                            : mp4PCMKind::unsignedInt;
    out.endianness = (flags & kLPCMBigEndian) != 0 ? "Big" : "Little";
  } else {
    out.channels = mp4U16(entry, 24);
    out.rate = mp4U32(entry, 32) / 65536.0;
    out.bits = mp4PCMTypeBits(type);
    if (out.bits == 0 && version == 1 && entry.size() >= kMP4SoundV1Size) out.bits = 8 * mp4U32(entry, 40);
    if (out.bits == 0) out.bits = mp4U16(entry, 26);
    if (type == "raw ") {
      out.kind = mp4PCMKind::unsignedInt;
    } else if (type == "fl32" || type == "fl64" || type == "fpcm") {
      out.kind = mp4PCMKind::floating;
    }
    if (type == "sowt") {
      out.endianness = "Little";
    } else if (type == "twos") {
      out.endianness = "Big";
    } else if (type == "ipcm" || type == "fpcm") {
      if (const auto pcmC = findMP4BoxByName(entry, "pcmC"); pcmC && pcmC->size() >= 6) {
        out.endianness = ((*pcmC)[4] & kPCMCLittleEndian) != 0 ? "Little" : "Big";
        out.bits = (*pcmC)[5];
      }
    } else if (type != "raw ") {
      out.endianness = mp4EndaLittle(entry) ? "Little" : "Big";
    }
  }
  if (out.bits > kMP4PCMMaxBits) out.bits = 0;
  if (!(out.rate > 0 && out.rate < kMP4PCMMaxRate)) out.rate = 0;
  if (out.channels > UINT16_MAX) out.channels = 0;
  if (out.bits <= 8) out.endianness = {};
  return out;
}

}  // namespace

bool mp4IsPCMEntry(std::string_view type) {
  return type == "sowt" || type == "twos" || type == "lpcm" || type == "in24" || type == "in32" || type == "fl32" ||
         type == "fl64" || type == "ipcm" || type == "fpcm" || type == "raw ";
}

mp4SampleEntryInfo parsePCMSampleEntry(std::span<const uint8_t> entry, std::string_view entryType) {
  if (entry.size() < 36) return {};
  const mp4PCMLayout pcm = mp4ReadPCMLayout(entry, entryType);
  std::vector<Field> fields;
  canonicalStructuredFacts facts;
  appendChannelFields(fields, pcm.channels);
  appendSampleRateField(fields, pcm.rate);
  fields.push_back({"Compression mode", "Lossless"});
  std::string bitRate;
  if (pcm.bits != 0) {
    facts.SetSame("BitDepth", Sprintf("%d", pcm.bits));
    if (pcm.channels != 0 && pcm.rate > 0) {
      const double rate = pcm.rate * pcm.channels * pcm.bits;
      fields.push_back({"Bit rate mode", "Constant"});
      fields.push_back({"Bit rate", formatBitrate(rate)});
      bitRate = Sprintf("%d", static_cast<int64_t>(rate + 0.5));
    }
  }
  if (pcm.kind == mp4PCMKind::floating) {
    facts.SetSame("Format_Profile", "Float");
  } else {
    facts.SetSame("Format_Settings_Sign", pcm.kind == mp4PCMKind::signedInt ? "Signed" : "Unsigned");
  }
  facts.SetSame("Format_Settings_Endianness", pcm.endianness);
  const std::string codecID(entryType);
  fields.push_back({"Codec ID", codecID});
  mp4SampleEntryInfo out;
  out.canonicalSeed = canonicalMP4AudioSampleSeed(fields, facts, entryType, codecID,
                                                  static_cast<uint16_t>(pcm.channels), bitRate, pcm.rate);
  out.Fields = std::move(fields);
  out.Format = "PCM";
  return out;
}

}  // namespace pomex::darodirar::analyser
