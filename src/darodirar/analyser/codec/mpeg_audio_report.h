// MPEG audio's report names, owned by the codec so that every container writes them alike.
#pragma once

#include <string_view>

namespace pomex::darodirar::analyser {

// "Layer 1", "Layer 2" or "Layer 3" for a header's layer id (1 Layer III, 3 Layer I); empty for none.
std::string_view mpegAudioLayerName(int layerID);
// The Format_Version number of a header's version id (3 MPEG-1, 2 MPEG-2, else MPEG-2.5).
std::string_view mpegAudioVersionNumber(int versionID);
// The Format_Settings_Mode of a header's channel mode: "Joint stereo" for 1, else empty.
std::string_view mpegAudioModeName(int channelMode);

}  // namespace pomex::darodirar::analyser
