// The AAC sampling frequency index table, shared by the ADTS reader and the AAC configuration
// readers of the other containers.
#pragma once

#include <cstdint>

namespace pomex::darodirar::analyser {

// The rate in Hz of a 4-bit samplingFrequencyIndex; 0 for 13, 14 and 15 (15 is an explicit
// rate the caller reads itself).
int adtsSampleRate(uint32_t index);

}  // namespace pomex::darodirar::analyser
