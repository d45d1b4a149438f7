// ADTS, the AAC transport of MPEG streams: the sampling frequency table that the AAC
// configuration readers share, and the frame walk of the TS and PS readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pomex::darodirar::analyser {

// The rate in Hz of a 4-bit samplingFrequencyIndex; 0 for 13, 14 and 15 (15 is an explicit
// rate the caller reads itself).
int adtsSampleRate(uint32_t index);

// Header fields read in place; each needs the header's first 4 bytes (2 for the sync word).
inline bool adtsSyncAt(std::span<const uint8_t> h) { return h[0] == 0xFF && (h[1] & 0xF0) == 0xF0; }
inline uint32_t adtsRateIndex(std::span<const uint8_t> h) { return (h[2] >> 2) & 0x0F; }
inline uint64_t adtsChannelConfiguration(std::span<const uint8_t> h) { return uint64_t{h[2] & 0x01u} << 2 | h[3] >> 6; }

struct adtsStreamInfo {
  std::string_view profile;  // "Main", "LC", "SSR" or "LTP"
  int64_t objectType = 0;
  int64_t mpegVersion = 0;  // 2 or 4
  int sampleRate = 0;
  uint64_t channels = 0;
};

struct adtsScan {
  size_t consumed = 0;  // bytes walked; the rest may be the start of a frame still arriving
  uint64_t frames = 0;
  std::optional<adtsStreamInfo> first;  // the first frame with a known sampling rate
};

// Walks the whole ADTS frames of bytes. A frame counts when the next one starts with a sync word
// or fewer than 2 bytes follow it; anything else moves on by one byte.
adtsScan scanADTSFrames(std::span<const uint8_t> bytes);

// Counts the walk's frames into a container's stream record (TS, PS) and takes the first
// frame's facts when the record has none yet; true when it took them.
template <class Record>
bool takeADTSScan(Record& s, const adtsScan& scan) {
  s.audioFrames += scan.frames;
  if (s.hasAudioInfo || !scan.first) return false;
  s.audioProfile = scan.first->profile;
  s.audioObject = scan.first->objectType;
  s.audioMPEGVersion = scan.first->mpegVersion;
  s.audioRate = scan.first->sampleRate;
  s.audioChannels = scan.first->channels;
  s.hasAudioInfo = true;
  return true;
}

}  // namespace pomex::darodirar::analyser
