// The "HDR format" text line of a video stream. Matroska, MP4 and MPEG-TS write it alike, so
// that one stream reads the same in every container: the Dolby Vision record's own text first,
// then one text per HDR10 format the stream's structured HDR format names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "darodirar/analyser/codec/dolby_vision.h"

namespace pomex::darodirar::analyser {

struct hdrFormatFacts {
  // The stream's Dolby Vision record; none without Dolby Vision.
  const dolbyVisionConfig* dolbyVision = nullptr;
  // SMPTE ST 2086 entries of the format (MP4 counts the sample entry's and the stream's).
  int mastering = 0;
  bool hdr10Plus = false;
  int64_t hdr10PlusVersion = 0;
  bool hdr10PlusToneMapping = false;
};

// "SMPTE ST 2086, HDR10 compatible" for HDR10 alone; after Dolby Vision each mastering entry
// reads "SMPTE ST 2086, Version HDR10, HDR10 compatible"; HDR10+ adds "SMPTE ST 2094 App 4,
// Version %d, HDR10+ Profile A compatible" (Profile B with tone mapping). existing, the line a
// container or an earlier pass wrote (a Dolby Vision text when there is one), is kept, and a part
// it already holds is not added again. Empty when the stream names no HDR format.
std::string hdrFormatText(std::string_view existing, const hdrFormatFacts& facts);

}  // namespace pomex::darodirar::analyser
