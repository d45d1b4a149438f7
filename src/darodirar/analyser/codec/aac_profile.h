// The AAC profile text of an audio object type, shared by the MP4 tracks and the LATM reader.
#pragma once

#include <string>

namespace pomex::darodirar::analyser {

// 1 "Main", 2 "LC", 3 "SSR", 4 "LTP", 5 "SBR", 29 "HE-AAC v2"; empty for any other type.
std::string mapAACProfile(int objectType);

}  // namespace pomex::darodirar::analyser
