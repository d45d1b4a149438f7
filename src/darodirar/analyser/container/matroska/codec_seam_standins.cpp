// Stand-ins for the codec probes the Matroska track rules call: each finds nothing.
#include "darodirar/analyser/container/matroska/codec_seams.h"

namespace pomex::darodirar::analyser {

matroskaConfigFields matroskaAVCConfigFields(std::span<const uint8_t>) { return {}; }
matroskaConfigFields matroskaHEVCConfigFields(std::span<const uint8_t>) { return {}; }
matroskaEAC3Facts matroskaParseEAC3Dec3(std::span<const uint8_t>) { return {}; }
std::string matroskaDolbyVisionHDRFormat(std::span<const uint8_t>) { return {}; }
matroskaVC1Facts matroskaParseVC1Meta(std::span<const uint8_t>) { return {}; }

}  // namespace pomex::darodirar::analyser
