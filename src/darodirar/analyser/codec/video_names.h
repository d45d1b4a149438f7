// Names shared by the video probes and the container readers: the ITU-T H.273 colour code
// points (the Matroska colour elements, H.264 and HEVC VUI, MP4 colour boxes) and the H.264
// level text.
#pragma once

#include <cstdint>
#include <string>

namespace pomex::darodirar::analyser {

// Empty for an unnamed code.
std::string matroskaColorPrimariesName(uint64_t code);
std::string matroskaTransferName(uint64_t code);
std::string matroskaMatrixName(uint64_t code);

// "L4" for 40, "L4.1" for 41, empty for 0.
std::string formatAVCLevel(uint8_t level);

}  // namespace pomex::darodirar::analyser
