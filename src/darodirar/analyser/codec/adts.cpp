/*
 * Collects the whole ADTS frames in a run of bytes, with stream facts from the first frame whose
 * rate is known. The scan steps over a confirmed frame by its length and over anything else by one
 * byte, and it returns the count walked so that a caller can drop those bytes and append more.
 */
#include "darodirar/analyser/codec/adts.h"

#include <array>

namespace pomex::darodirar::analyser {

int adtsSampleRate(uint32_t index) {
  constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
  return index < kRates.size() ? kRates[index] : 0;
}

adtsScan scanADTSFrames(std::span<const uint8_t> b) {
  static constexpr std::array<std::string_view, 4> kProfiles = {"Main", "LC", "SSR", "LTP"};
  adtsScan out;
  size_t i = 0;
  while (b.size() - i >= 7) {
    const std::span<const uint8_t> h = b.subspan(i);
    const bool sync = adtsSyncAt(h) && (b[i + 1] & 0x06) == 0;
    const uint32_t index = adtsRateIndex(h);
    // The 13-bit length spans three bytes and includes the header: 0x00, 0x2E, 0x7F give 46 << 3 |
    // 3 = 371.
    const size_t len = size_t{b[i + 3] & 0x03u} << 11 | size_t{b[i + 4]} << 3 | b[i + 5] >> 5;
    const size_t min_len = (b[i + 1] & 0x01) ? 7 : 9;
    if (!sync || index == 15 || len < min_len) {
      ++i;
      continue;
    }
    // The frame's end is still to come, so consumed stops at its header.
    if (b.size() < i + len) break;
    if (b.size() - (i + len) >= 2 && !adtsSyncAt(b.subspan(i + len))) {
      ++i;
      continue;
    }
    ++out.frames;
    if (!out.first) {
      if (const int rate = adtsSampleRate(index); rate > 0) {
        const int profile = b[i + 2] >> 6;
        out.first = adtsStreamInfo{.profile = kProfiles[static_cast<size_t>(profile)],
                                   .objectType = profile + 1,
                                   .mpegVersion = (b[i + 1] & 0x08) ? 2 : 4,
                                   .sampleRate = rate,
                                   .channels = adtsChannelConfiguration(h)};
      }
    }
    i += len;
  }
  out.consumed = i;
  return out;
}

}  // namespace pomex::darodirar::analyser
