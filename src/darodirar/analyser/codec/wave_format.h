// The Windows audio format structure as WAV and AVI carry it: what an extensible header's
// sub-format GUID and channel mask say, and the formats its tags name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pomex::darodirar::analyser {

inline constexpr uint16_t kWaveTagPCM = 1;
inline constexpr uint16_t kWaveTagFloat = 3;
inline constexpr uint16_t kWaveTagExtensible = 0xFFFE;

struct waveExtensible {
  uint16_t subFormat = 0;  // the format tag the GUID carries
  uint16_t validBits = 0;
  uint32_t channelMask = 0;
  std::string guid;  // "00000001-0000-0010-8000-00AA00389B71"
};

// The 22 bytes after an extensible header's cbSize; nothing when they are short or the GUID is
// not one of the tag-carrying family.
std::optional<waveExtensible> parseWaveExtensible(std::span<const uint8_t> extra);

// The report's format for a tag; empty for tags it has no name for.
std::string_view waveFormatName(uint16_t tag);

// "L R C LFE Ls Rs" and "Front: L C R, Side: L R, LFE" for a channel mask; empty for none.
std::string waveChannelLayout(uint32_t mask);
std::string waveChannelPositions(uint32_t mask);

}  // namespace pomex::darodirar::analyser
