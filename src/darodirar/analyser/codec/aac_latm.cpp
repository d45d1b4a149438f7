/*
 * LOAS frames are cut out of a byte stream that arrives in arbitrary pieces, counted, and searched
 * for the audio configuration. consumeLATM buffers each payload, walks the complete frames and,
 * until the stream facts are set, hands each frame body to parseLATMAudioSpecificConfig, which
 * shares its bit reader with parseAACAudioSpecificConfigBits. The state lives in the caller's
 * aacLATMState, so each stream needs its own, fed in order.
 */
#include "darodirar/analyser/codec/aac_latm.h"

#include "darodirar/analyser/codec/aac_config.h"
#include "darodirar/analyser/codec/aac_object_type.h"
#include "darodirar/analyser/codec/adts.h"

namespace pomex::darodirar::analyser {
namespace {

// Reads compared with this are at most 24 bits wide, so no real value can equal it.
constexpr uint64_t kLATMEnd = UINT64_MAX;
constexpr int kLATMSamplesPerFrame = 1024;
constexpr uint8_t kLOASSyncByte = 0x56;
constexpr size_t kLOASHeader = 3;
constexpr uint64_t kAACExplicitRateIndex = 15;
constexpr int kAACObjectSBR = 5;
constexpr int kAACObjectPS = 29;

}  // namespace

aacConfigResult parseAACAudioSpecificConfigBits(bytes::BitReader& r) {
  const auto type = readAACAudioObjectType(r);
  if (!type.ok || type.objectType == 0) return {};
  aacConfigResult out;
  out.objectType = type.objectType;
  const uint64_t index = r.ReadOr(4, kLATMEnd);
  if (index == kLATMEnd) return {};
  if (index == kAACExplicitRateIndex) {
    const uint64_t rate = r.ReadOr(24, kLATMEnd);
    if (rate == kLATMEnd) return {};
    out.sampleRate = static_cast<double>(rate);
  } else {
    out.sampleRate = adtsSampleRate(static_cast<uint32_t>(index));
  }
  const uint64_t channels = r.ReadOr(4, kLATMEnd);
  if (channels == kLATMEnd) return {};
  out.channelConfiguration = static_cast<int>(channels);
  if (out.objectType == kAACObjectSBR || out.objectType == kAACObjectPS) {
    if (r.ReadOr(4, kLATMEnd) == kAACExplicitRateIndex) r.SkipUpTo(24);
    const auto core = readAACAudioObjectType(r);
    // The sample rate stays the one read first, so type 5 with index 6, extension index 3 and core
    // 2 ends as type 2 at 24000. A missing or zero core leaves type 5 or 29 in place.
    if (core.ok && core.objectType > 0) out.objectType = core.objectType;
  }
  out.ok = true;
  return out;
}

aacConfigResult parseLATMAudioSpecificConfig(std::span<const uint8_t> element) {
  bytes::BitReader r(element);
  // A first bit of 1 means that an earlier configuration still applies, so such a frame has none
  // to give.
  if (r.ReadOr(1, kLATMEnd) != 0 || r.ReadOr(1, kLATMEnd) != 0 || r.ReadOr(1, kLATMEnd) != 1) return {};
  if (r.ReadOr(6, kLATMEnd) == kLATMEnd) return {};
  // Both counts are stored less one, so zero stands for a single program with a single layer.
  if (r.ReadOr(4, kLATMEnd) != 0 || r.ReadOr(3, kLATMEnd) != 0) return {};
  const auto config = parseAACAudioSpecificConfigBits(r);
  if (!config.ok) return {};
  const uint64_t frameLengthType = r.ReadOr(3, kLATMEnd);
  switch (frameLengthType) {
    case 0: r.SkipUpTo(8); break;
    case 1: r.SkipUpTo(9); break;
    case 3: case 4: case 5: r.SkipUpTo(6); break;
    case 6: case 7: r.SkipUpTo(1); break;
    case 2: break;
    default: return {};
  }
  const uint64_t otherData = r.ReadOr(1, kLATMEnd);
  if (otherData == kLATMEnd) return {};
  if (otherData == 1) {
    uint64_t sum = 0;
    uint64_t value = 0;
    do {
      value = r.ReadOr(8, kLATMEnd);
      if (value == kLATMEnd) return {};
      sum += value;
    } while (value == 255);
    if (!r.Skip(sum * 8)) return {};
  }
  const uint64_t crc = r.ReadOr(1, kLATMEnd);
  if (crc == kLATMEnd) return {};
  if (crc == 1) r.SkipUpTo(8);
  return config;
}

void consumeLATM(aacLATMState* stream, std::span<const uint8_t> payload) {
  if (stream == nullptr || payload.empty()) return;
  std::vector<uint8_t>& buf = stream->audioBuffer;
  buf.insert(buf.end(), payload.begin(), payload.end());
  size_t i = 0;
  while (buf.size() - i >= kLOASHeader) {
    if (buf[i] != kLOASSyncByte || (buf[i + 1] & 0xE0) != 0xE0) {
      ++i;
      continue;
    }
    // The length has 13 bits and leaves out the header: 56 E1 02 gives 0x102, or 258, and the
    // frame takes 261 bytes.
    const size_t length = (size_t{static_cast<uint8_t>(buf[i + 1] & 0x1F)} << 8) | buf[i + 2];
    if (length == 0) {
      ++i;
      continue;
    }
    // The frame is still arriving. It stays in the buffer from its sync byte on, and the next
    // payload completes it.
    if (buf.size() - i < kLOASHeader + length) break;
    ++stream->audioFrames;
    if (!stream->hasAudioInfo) {
      const auto config = parseLATMAudioSpecificConfig(std::span<const uint8_t>(buf).subspan(i + kLOASHeader, length));
      // A configuration without a usable rate or channel count is not stored, so the next frame is
      // tried. The frame itself has been counted already.
      if (config.ok && config.objectType > 0 && config.sampleRate > 0 && config.channelConfiguration > 0) {
        stream->audioProfile = aacProfileText(config.objectType);
        stream->audioObject = config.objectType;
        stream->audioRate = config.sampleRate;
        stream->audioChannels = static_cast<uint64_t>(config.channelConfiguration);
        if (stream->audioSpf == 0) stream->audioSpf = kLATMSamplesPerFrame;
        stream->hasAudioInfo = true;
      }
    }
    i += kLOASHeader + length;
  }
  buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace pomex::darodirar::analyser
