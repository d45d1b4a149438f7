// FLAC facts that other containers' streams rely on.
#pragma once

#include <string_view>

namespace pomex::darodirar::analyser {

// Whether the channel layout derived from the channel count is left out for a FLAC stream whose
// encoder library text (Encoded_Library, empty when none) is vendor.
bool flacDerivedLayoutIsOmitted(std::string_view vendor);

}  // namespace pomex::darodirar::analyser
