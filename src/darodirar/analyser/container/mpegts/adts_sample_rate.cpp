/*
 * Looks the index up in a fixed table after a bounds check, so index 3 gives 48000 and 12 gives
 * 7350.
 */
#include "darodirar/analyser/container/mpegts/adts_sample_rate.h"

#include <array>

namespace pomex::darodirar::analyser {

int adtsSampleRate(uint32_t index) {
  constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
  return index < kRates.size() ? kRates[index] : 0;
}

}  // namespace pomex::darodirar::analyser
