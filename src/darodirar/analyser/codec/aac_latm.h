// AAC in LOAS/LATM (ISO/IEC 14496-3), as transport streams carry it with stream type 0x11: frame
// counting and the stream configuration of the first frame that carries one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "darodirar/bytes/bit_reader.h"

namespace pomex::darodirar::analyser {

// The audio members of a transport stream's per-stream state that the LATM reader keeps.
struct aacLATMState {
  std::vector<uint8_t> audioBuffer;  // received and not yet consumed
  uint64_t audioFrames = 0;
  bool hasAudioInfo = false;
  std::string audioProfile;
  int audioObject = 0;
  double audioRate = 0;
  uint64_t audioChannels = 0;
  int audioSpf = 0;
};

// Appends one PES payload and takes every complete LOAS frame in the buffer.
void consumeLATM(aacLATMState* stream, std::span<const uint8_t> payload);

struct aacConfigResult {
  int objectType = 0;
  int channelConfiguration = 0;
  bool ok = false;
  double sampleRate = 0;
};
// The StreamMuxConfig at the start of one LOAS frame's AudioMuxElement.
aacConfigResult parseLATMAudioSpecificConfig(std::span<const uint8_t> element);
// An AudioSpecificConfig; with explicit SBR/PS signalling the core object type is returned.
aacConfigResult parseAACAudioSpecificConfigBits(bytes::BitReader& reader);

}  // namespace pomex::darodirar::analyser
