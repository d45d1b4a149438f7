// E-AC-3 sync frames (ATSC A/52 Annex E) read into the ac3Info record of the AC-3 family.
#pragma once

#include <cstdint>
#include <span>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/bit_fields.h"

namespace pomex::darodirar::analyser {

// With parseJOC the frame also goes through the EMDF scan for object audio.
ac3FrameResult parseEAC3FrameWithOptions(std::span<const uint8_t> data, bool parseJOC);
// The bit stream information from the mixing metadata on; true only when it read an
// object-audio complexity index.
bool parseEAC3MetadataExtension(bytes::BitReader& reader, ac3Info& info, int strmtyp, int numblkscod, int acmod,
                                bool lfe, int fscod);
bool parseEAC3AudioProductionInfo(bytes::BitReader& reader, ac3Info& info);
// The layout of a dependent substream's custom channel map, in the canonical order.
orderedLayoutResult eac3ChannelMapLayout(uint16_t channelMap);

}  // namespace pomex::darodirar::analyser
