// The AC-3 family's report fields, owned by the codec so that every container writes them alike:
// the stream's text lines, the bit-stream values of its "extra" object, and the probe pass over a
// canonical seed (codec/probe_seed_writers.h).
#pragma once

#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/report/json_writer.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;

// The bit-stream values of the "extra" object; dependent marks the core of a Blu-ray E-AC-3 pair
// and source_medium "DVD-Video" keeps every dynrng.
std::vector<jsonKV> ac3ExtraFields(const audioFrameProbe& probe, bool dependent, std::string_view source_medium,
                                   const ac3Info& info);
// The service kind, dialog normalization and gain text lines of an AC-3 stream read from whole
// frames (AVI, MP4).
void writeAC3TextLines(canonicalStreamBuilder* builder, const ac3Info& info);

}  // namespace pomex::darodirar::analyser
