// The codec writers of the canonical seeds that the probe results hand over to; each is defined
// with its codec's report fields (codec/ac3_report.cpp, codec/truehd_report.cpp,
// codec/dts_report.cpp).
#pragma once

#include <cstdint>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// info is the probe's merged AC-3/E-AC-3 facts after the channel adjustments.
void applyAC3CanonicalProbe(Stream* stream, const audioFrameProbe& probe, bool dependent,
                                    const ac3Info& info);
void applyDTSCanonicalProbe(Stream* stream, bool bit_rate_differs, const dtsInfo& dts);
void applyTrueHDCanonicalProbe(Stream* stream, bool atmos, int dynamic_objects, int sample_rate,
                                       int samples_per_frame, int64_t max_bit_rate, uint16_t channel_map);

}  // namespace pomex::darodirar::analyser
