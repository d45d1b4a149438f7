#include "darodirar/analyser/codec/mpeg_audio_report.h"

namespace pomex::darodirar::analyser {

std::string_view mpegAudioLayerName(int layerID) {
  static constexpr std::string_view kNames[] = {"", "Layer 3", "Layer 2", "Layer 1"};
  return layerID >= 1 && layerID <= 3 ? kNames[layerID] : "";
}

std::string_view mpegAudioVersionNumber(int versionID) { return versionID == 3 ? "1" : versionID == 2 ? "2" : "2.5"; }

std::string_view mpegAudioModeName(int channelMode) { return channelMode == 1 ? "Joint stereo" : ""; }

}  // namespace pomex::darodirar::analyser
