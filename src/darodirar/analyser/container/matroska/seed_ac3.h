// The AC-3 and E-AC-3 probe pass beyond its entry point (codec/probe_seed_writers.h): the JOC and
// E-AC-3 text lines, and the bit-stream values of the "extra" object that the MP4 and AVI
// readers also use.
#pragma once

#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/container/matroska/probe_results.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

void applyMatroskaAC3CanonicalJOCText(Stream* stream, const ac3Info& info);
void applyMatroskaEAC3CanonicalText(Stream* stream, const ac3Info& info);
std::vector<jsonKV> matroskaAC3CanonicalExtraFields(const audioFrameProbe& probe, bool dependent,
                                                    std::string_view source_medium, const ac3Info& info);

}  // namespace pomex::darodirar::analyser
