// AAC's report names, owned by the codec so that every container writes them alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace pomex::darodirar::analyser {

// The Format/Info of a profile text ("LC" names Low Complexity).
std::string_view aacFormatInfo(std::string_view profile);
// The "Format version" text of an ADTS header's MPEG version (2, else 4).
std::string_view aacFormatVersion(int64_t mpegVersion);

inline constexpr std::string_view kAACMuxingADTS = "ADTS";
inline constexpr std::string_view kAACMuxingLATM = "LATM";

}  // namespace pomex::darodirar::analyser
