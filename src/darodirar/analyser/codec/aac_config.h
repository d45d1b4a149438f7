// AAC AudioSpecificConfig readers shared by the container readers (Matroska CodecPrivate, MP4
// esds, AVI, LATM): object type, profile text and the SBR and PS signalling.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pomex::darodirar::analyser {

struct aacAudioSpecificConfig {
  int audioObjectType = 0;
  bool hasSyncExtension = false;
  bool sbrPresent = false;
  bool psPresent = false;
  bool ok = false;
};

aacAudioSpecificConfig parseAACAudioSpecificConfig(std::span<const uint8_t> data);
// "Main", "LC", "SSR", "LTP", "SBR", "HE-AAC v2"; empty for other object types.
std::string aacProfileText(int object_type);

struct aacProfileFromASC {
  std::string profile;
  int objectType = 0;
  bool sbrSignalledAbsent = false;
};
aacProfileFromASC parseAACProfileFromASC(std::span<const uint8_t> data);

struct matroskaAACProfile {
  std::string profile;
  int objectType = 0;
  std::string sbr;  // "Yes (NBC)", "Yes (Explicit)", "No (Explicit)" or empty
  std::string ps;
  int coreSamplingRate = 0;
};
matroskaAACProfile parseMatroskaAACProfile(std::span<const uint8_t> codec_private);

}  // namespace pomex::darodirar::analyser
