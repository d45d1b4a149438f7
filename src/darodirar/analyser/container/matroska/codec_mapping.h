// Matroska codec identification, and the Format/Info texts that every container reader of the
// analyser shows for a Format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "darodirar/analyser/codec/video_names.h"

namespace pomex::darodirar::analyser {

struct matroskaCodecKind {
  std::string kind;    // "Video", "Audio", "Text", or empty for a track that is dropped
  std::string format;
};

// The CodecID table (exact match), else the TrackType fallback (1, 2, 17).
matroskaCodecKind mapMatroskaCodecID(std::string_view codec_id, uint64_t track_type);

}  // namespace pomex::darodirar::analyser
